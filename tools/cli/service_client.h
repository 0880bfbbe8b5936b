#pragma once

// lanvoy-cli's side of lanvoyd's HTTP/JSON API (service/API.md): requests
// that carry the token, answers as JSON, and every failure in words.

#include <nlohmann/json.hpp>

#include <memory>
#include <optional>
#include <string>

namespace httplib {
class Client;
}

namespace cli {

// The token for the service: read from `tokenFile` when given, else the
// environment variable LANVOYD_TOKEN, else $XDG_CONFIG_HOME/lanvoy/token
// (else ~/.config/lanvoy/token). Nothing, with the reason in `why`, when
// there is none. The token itself never goes into `why`.
std::optional<std::string> serviceToken(const std::string& tokenFile, std::string& why);

struct ServiceAnswer {
    bool ok = false;      // a 2xx answer with JSON (or none)
    int status = 0;       // the HTTP status; 0 when the service did not answer
    nlohmann::json body;  // the answer's JSON, null when it had none
    std::string failure;  // !ok: what happened and what to do, in words
};

class ServiceClient {
public:
    // `url`: http://HOST[:PORT][/PATH], as the options have checked it.
    ServiceClient(const std::string& url, std::string token);
    ~ServiceClient();
    ServiceClient(const ServiceClient&) = delete;
    ServiceClient& operator=(const ServiceClient&) = delete;

    // `role` is the role the request needs, named when the service answers
    // that the token's may not do it (403).
    ServiceAnswer get(const std::string& path, const char* role = "viewer");
    ServiceAnswer post(const std::string& path, const nlohmann::json& body, const char* role);
    ServiceAnswer put(const std::string& path, const nlohmann::json& body, const char* role);
    ServiceAnswer remove(const std::string& path, const char* role);

    const std::string& url() const { return m_url; }

private:
    enum class Method { Get, Post, Put, Delete };
    ServiceAnswer request(Method method, const std::string& path, const nlohmann::json* body,
                          const char* role);

    std::string m_url;
    std::string m_prefix; // the URL's path, before /api/...
    std::string m_token;
    std::unique_ptr<httplib::Client> m_http;
};

// `text` as one segment of a URL's path or query (percent-encoded).
std::string urlPart(const std::string& text);

} // namespace cli
