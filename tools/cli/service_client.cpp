/*
 * Finds the bearer token for the lanvoyd service and wraps an HTTP client that sends requests
 * under the path of the service URL. serviceToken gives the token that the ServiceClient
 * constructor then attaches to every request. The constructor splits the URL into the host part,
 * which httplib connects to, and a path prefix that is put before each request path. get, post,
 * put and remove all go through request, which sorts each outcome (no answer, a 2xx with or
 * without JSON, 401, 403 or another status) into a ServiceAnswer whose failure text tells the user
 * what to do. urlPart percent-encodes the names that callers put into paths.
 */
#include "service_client.h"

#include "platform/user_folders.h"

#include "local_files.h"
#include "shown_text.h"

#include <httplib.h>

#include <cstdlib>

namespace cli {
namespace {

// The service's own words of a refusal: its {"error"} text, else the
// body's first line, else the HTTP status text.
std::string serviceWords(const httplib::Response& res, const nlohmann::json& body)
{
    // A string "error" member of a JSON object wins; its text goes through shownText before it is
    // shown.
    if (body.is_object() && body.contains("error") && body["error"].is_string())
        return shownText(body["error"].get<std::string>());
    // With no newline, find gives npos and the whole body is kept; either way the text is cut to
    // 200 bytes.
    const std::string first = res.body.substr(0, res.body.find('\n')).substr(0, 200);
    // An empty body falls back to the status, for example "HTTP 404".
    return first.empty() ? "HTTP " + std::to_string(res.status) : shownText(first);
}

// What went wrong on the way to the service, in words.
std::string errorWords(httplib::Error error)
{
    switch (error) {
    case httplib::Error::Connection: return "nothing answers there";
    case httplib::Error::ConnectionTimeout: return "no answer in time";
    case httplib::Error::Read: return "the connection broke while the answer came";
    case httplib::Error::Write: return "the connection broke while the request went";
    case httplib::Error::SSLConnection:
    case httplib::Error::SSLLoadingCerts:
    case httplib::Error::SSLServerVerification: return "the TLS connection failed";
    // Errors with no wording here use httplib's own name for them.
    default: return httplib::to_string(error);
    }
}

// Strips newlines, CRs, spaces and tabs from the end, but only spaces and tabs from the start: "
// abc\r\n" becomes "abc", while "\nabc" keeps its leading newline.
std::string trimmed(std::string text)
{
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ' ||
                             text.back() == '\t'))
        text.pop_back();
    std::size_t start = 0;
    while (start < text.size() && (text[start] == ' ' || text[start] == '\t'))
        ++start;
    return text.substr(start);
}

} // namespace

// The lookup order is the given file, then LANVOYD_TOKEN, then the user's config folder. A token
// from the environment is only trimmed and is not cut at its first line.
std::optional<std::string> serviceToken(const std::string& tokenFile, std::string& why)
{
    std::string path = tokenFile;
    if (path.empty()) {
        if (const char* env = std::getenv("LANVOYD_TOKEN"); env && *env)
            return trimmed(env);
        const std::string config = platform::userConfigFolder();
        // When the config folder is unknown, the path ".config/lanvoy/token" is relative to the
        // working directory.
        path = (config.empty() ? std::string(".config") : config) + "/lanvoy/token";
    }
    std::string reason;
    const auto text = readWholeFile(path, reason);
    if (!text) {
        // Only the path and the read error go into why, never the file's content. The longer hint
        // is given only when no file was named.
        why = tokenFile.empty()
                  ? "no token for the service: " + shownPath(path) + ": " + reason +
                        " and LANVOYD_TOKEN is not set; put a token that lanvoyd made "
                        "(lanvoyd --add-token ROLE) there, or give --token-file FILE"
                  : "the token file " + shownPath(path) + ": " + reason;
        return std::nullopt;
    }
    // Example: "abc\r\n# label\n" is trimmed to "abc\r\n# label", cut to "abc\r" and trimmed again
    // to "abc". A file whose first line is blank ends up empty.
    std::string token = trimmed(*text);
    // Only the first line: a file may carry a comment or a label after it.
    token = trimmed(token.substr(0, token.find('\n')));
    if (token.empty()) {
        why = "the token file " + shownPath(path) + " is empty";
        return std::nullopt;
    }
    return token;
}

ServiceClient::ServiceClient(const std::string& url, std::string token)
    : m_url(url), m_token(std::move(token))
{
    const std::size_t hostStart = url.find("://") + 3;
    const std::size_t pathStart = url.find('/', hostStart);
    // With no path, pathStart stays npos, the prefix stays empty and the substr below takes the
    // whole URL.
    if (pathStart != std::string::npos) {
        m_prefix = url.substr(pathStart);
        while (!m_prefix.empty() && m_prefix.back() == '/')
            m_prefix.pop_back();
    }
    // The trimmed m_url is used only in messages and by url(); the client is built from the
    // original url.
    while (!m_url.empty() && m_url.back() == '/')
        m_url.pop_back();
    m_http = std::make_unique<httplib::Client>(url.substr(0, pathStart));
    // The values are in seconds: 5 to connect, and 30 for each read or write.
    m_http->set_connection_timeout(5);
    m_http->set_read_timeout(30);
    m_http->set_write_timeout(30);
    // Every request from this client carries the token as an Authorization bearer header.
    m_http->set_bearer_token_auth(m_token);
}

ServiceClient::~ServiceClient() = default;

ServiceAnswer ServiceClient::get(const std::string& path, const char* role)
{
    return request(Method::Get, path, nullptr, role);
}

ServiceAnswer ServiceClient::post(const std::string& path, const nlohmann::json& body,
                                  const char* role)
{
    return request(Method::Post, path, &body, role);
}

ServiceAnswer ServiceClient::put(const std::string& path, const nlohmann::json& body,
                                 const char* role)
{
    return request(Method::Put, path, &body, role);
}

ServiceAnswer ServiceClient::remove(const std::string& path, const char* role)
{
    return request(Method::Delete, path, nullptr, role);
}

ServiceAnswer ServiceClient::request(Method method, const std::string& path,
                                     const nlohmann::json* body, const char* role)
{
    ServiceAnswer answer;
    // For example, prefix "/lanvoy" and path "/api/v1/machines" give "/lanvoy/api/v1/machines".
    const std::string target = m_prefix + path;
    // get and remove pass no body, so the text is empty and unused by Get and Delete.
    const std::string text = body ? body->dump() : std::string();
    httplib::Result res = method == Method::Get    ? m_http->Get(target)
                        : method == Method::Post   ? m_http->Post(target, text, "application/json")
                        : method == Method::Put    ? m_http->Put(target, text, "application/json")
                                                   : m_http->Delete(target);
    // When nothing answered, status stays 0, body stays null and ok stays false.
    if (!res) {
        answer.failure = "the service cannot be reached at " + shownText(m_url) + " (" +
                         errorWords(res.error()) +
                         "): is lanvoyd running there (systemctl status lanvoyd)? Check the "
                         "address given to --service";
        return answer;
    }
    answer.status = res->status;
    // With exceptions off, invalid JSON gives a discarded value. An empty body leaves body null,
    // and null still counts as JSON below.
    if (!res->body.empty())
        answer.body = nlohmann::json::parse(res->body, nullptr, false);
    const bool json = !answer.body.is_discarded();
    // The discarded value is replaced with null, so callers only ever see null or parsed JSON.
    if (!json)
        answer.body = nullptr;
    if (res->status >= 200 && res->status < 300) {
        // A 2xx is ok only when its body parsed or was empty.
        answer.ok = json;
        if (!json)
            answer.failure = "the service at " + shownText(m_url) +
                             " answered with something that is not JSON: is it lanvoyd?";
        return answer;
    }
    // The service's words are worked out before the status is checked, although a 401 does not use
    // them.
    const std::string words = serviceWords(*res, answer.body);
    switch (res->status) {
    case 401:
        answer.failure = "the token is not known to the service at " + shownText(m_url) +
                         ": give one that it made (lanvoyd --add-token ROLE) with --token-file "
                         "FILE or LANVOYD_TOKEN";
        break;
    case 403:
        // role is put into the text as it is, so every caller must pass a non-null string; get
        // defaults to "viewer".
        answer.failure = std::string("the token's role may not do this: it needs the ") + role +
                         " role (" + words + ")";
        break;
    default:
        // Any status below 500, including 3xx, counts as refused: 404 gives "the service refused:
        // ...", while 503 gives "the service failed (HTTP 503): ...".
        answer.failure = res->status < 500 ? "the service refused: " + words
                                           : "the service failed (HTTP " +
                                                 std::to_string(res->status) + "): " + words;
        break;
    }
    return answer;
}

// Keeps letters, digits and "-_.~" and writes every other byte as %XX in upper-case hex, so "a
// b/é" becomes "a%20b%2F%C3%A9".
std::string urlPart(const std::string& text)
{
    static const char* const kHex = "0123456789ABCDEF";
    std::string out;
    for (const char c : text) {
        // The cast to unsigned makes bytes above 0x7F shift and mask into the range 0–15 needed to
        // index kHex.
        const auto b = static_cast<unsigned char>(c);
        if ((b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || (b >= '0' && b <= '9') ||
            b == '-' || b == '_' || b == '.' || b == '~') {
            out += c;
        } else {
            out += '%';
            out += kHex[b >> 4];
            out += kHex[b & 15];
        }
    }
    return out;
}

} // namespace cli
