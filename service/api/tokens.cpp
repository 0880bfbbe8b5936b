/*
 * Makes access tokens from 32 bytes of OpenSSL randomness written as 64 lowercase hex digits, and
 * hashes them with SHA-256 into the same hex form for storage. Also maps Role values to their
 * names and back.
 */
#include "api/tokens.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <array>

namespace service {
namespace {

std::string hex(const unsigned char* p, std::size_t n)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(n * 2);
    for (std::size_t i = 0; i < n; ++i) {
        // The high nibble comes first, so byte 0xA7 becomes "a7".
        out += digits[p[i] >> 4];
        out += digits[p[i] & 15];
    }
    return out;
}

} // namespace

std::string newToken()
{
    std::array<unsigned char, 32> bytes{};
    if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1)
        throw StoreError("the system gave no random bytes for a token");
    return hex(bytes.data(), bytes.size());
}

std::string tokenHash(const std::string& token)
{
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int length = 0;
    if (EVP_Digest(token.data(), token.size(), digest.data(), &length, EVP_sha256(), nullptr) != 1)
        throw StoreError("SHA-256 is not available");
    // EVP_Digest sets `length` to 32 for SHA-256, so the hash is 64 hex digits.
    return hex(digest.data(), length);
}

const char* roleName(Role role)
{
    switch (role) {
    case Role::Viewer: return "viewer";
    case Role::Operator: return "operator";
    case Role::Admin: return "admin";
    }
    // This is reached only when `role` holds a value outside the three enumerators.
    return "viewer";
}

std::optional<Role> roleFromName(const std::string& name)
{
    // Matching is exact and case-sensitive: "Admin" yields nullopt.
    if (name == "viewer")
        return Role::Viewer;
    if (name == "operator")
        return Role::Operator;
    if (name == "admin")
        return Role::Admin;
    return std::nullopt;
}

} // namespace service
