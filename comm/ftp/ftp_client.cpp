/*
 * Lists, downloads, uploads and deletes files over FTP through libcurl, with one easy handle and
 * one session per call. Each public call fills a Transfer that says where bytes come from or go,
 * and which stop and progress to watch. It then sets its own options and hands the handle to
 * perform. perform adds the shared login, time-out and callback options and turns libcurl's result
 * into an Outcome. The callbacks reach the Transfer through libcurl's user pointer, so it must
 * outlive curl_easy_perform. folderUrl builds every URL except remove's, and isPlainName checks
 * every name before a handle is made.
 */
#include "ftp_client.h"

#include <curl/curl.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>

namespace ftp {
namespace {

void initialiseOnce()
{
    // curl_global_init must run before any handle is made and must not run twice at once;
    // call_once gives both, however many Clients start on however many threads.
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct CurlDeleter {
    void operator()(CURL* h) const { curl_easy_cleanup(h); }
};
struct ListDeleter {
    void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};
using CurlHandle = std::unique_ptr<CURL, CurlDeleter>;

std::string escaped(CURL* h, const std::string& part)
{
    // The handle is only used for escaping here. A failed escape gives an empty part rather than a
    // null string.
    char* e = curl_easy_escape(h, part.c_str(), static_cast<int>(part.size()));
    std::string out = e ? e : "";
    curl_free(e);
    return out;
}

// What one call moves, and how its progress and stop are watched.
struct Transfer {
    // Each pointer may be null: onData, onSend and onProgress skip whatever is not set.
    const platform::Event* stop = nullptr;
    const Progress* progress = nullptr;
    bool upload = false;
    // At most one of received and text is set by a caller; if both were set, onData would fill
    // only received.
    std::vector<std::uint8_t>* received = nullptr;
    std::string* text = nullptr;
    std::span<const std::uint8_t> toSend;
    // How many bytes of toSend libcurl has already taken; onSend resumes from here on its next
    // call.
    std::size_t sent = 0;
};

std::size_t onData(char* data, std::size_t size, std::size_t count, void* user)
{
    auto* t = static_cast<Transfer*>(user);
    // libcurl expects the full count back, since any other value fails the transfer, so every byte
    // is taken even when both sinks are null.
    const std::size_t n = size * count;
    if (t->received)
        t->received->insert(t->received->end(), data, data + n);
    else if (t->text)
        t->text->append(data, n);
    return n;
}

std::size_t onSend(char* buffer, std::size_t size, std::size_t count, void* user)
{
    auto* t = static_cast<Transfer*>(user);
    // Gives at most what is left. Once sent reaches the span's size this returns 0, which libcurl
    // reads as the end of the upload. For example, 70000 bytes with a 16384-byte buffer take five
    // calls and then a sixth that returns 0.
    const std::size_t n = std::min(size * count, t->toSend.size() - t->sent);
    if (n > 0)
        std::memcpy(buffer, t->toSend.data() + t->sent, n);
    t->sent += n;
    return n;
}

int onProgress(void* user, curl_off_t downTotal, curl_off_t downDone, curl_off_t upTotal,
               curl_off_t upDone)
{
    auto* t = static_cast<Transfer*>(user);
    // A stop is checked on every progress tick, so a cancel waits at most one tick, not until the
    // transfer ends.
    if (t->stop && t->stop->isSet())
        return 1; // ends the call with CURLE_ABORTED_BY_CALLBACK
    if (t->progress && *t->progress) {
        const curl_off_t done = t->upload ? upDone : downDone;
        const curl_off_t total = t->upload ? upTotal : downTotal;
        // Ticks with nothing moved yet are not reported, so an empty file never calls progress at
        // all. A total of 0 or less is passed as 0, meaning not known.
        if (done > 0)
            (*t->progress)(static_cast<std::uint64_t>(done),
                           static_cast<std::uint64_t>(std::max<curl_off_t>(total, 0)));
    }
    return 0;
}

} // namespace

bool isPlainName(const std::string& name)
{
    // "." and ".." would name a folder rather than a file in the control's folder.
    if (name.empty() || name == "." || name == "..")
        return false;
    return std::none_of(name.begin(), name.end(), [](char ch) {
        const auto c = static_cast<unsigned char>(ch);
        // Control characters include CR and LF. In a name they would end the FTP command line, so
        // "a\r\nDELE b" could carry a second command.
        return c < 0x20 || c == 0x7F || c == '/' || c == '\\';
    });
}

Client::Client(Account account, const platform::Event* stop)
    : m_account(std::move(account)), m_stop(stop)
{
    // Done in every constructor, so any Client's call finds libcurl initialised.
    initialiseOnce();
}

std::string Client::folderUrl() const
{
    // Used only to escape the folder's parts; no connection is made.
    CurlHandle h(curl_easy_init());
    std::string url = "ftp://" + m_account.host + ":" + std::to_string(m_account.port) + "/";
    const std::string& dir = m_account.directory;
    // A folder from the server's root, not from the login folder.
    if (!dir.empty() && dir.front() == '/')
        url += "%2F";
    std::size_t at = 0;
    while (at < dir.size()) {
        const std::size_t slash = dir.find('/', at);
        const std::string part = dir.substr(at, slash == std::string::npos ? slash : slash - at);
        // Empty parts from doubled or trailing slashes are dropped, so "my progs/" gives
        // "my%20progs/" and not a doubled slash.
        if (!part.empty())
            url += escaped(h.get(), part) + "/";
        if (slash == std::string::npos)
            break;
        at = slash + 1;
    }
    return url;
}

namespace {

// Runs the prepared call; the outcome in words.
Outcome perform(CURL* h, Transfer& t, int timeoutMs, const Account& account, const char* url)
{
    // libcurl writes its detailed message here; it stays empty when libcurl has none.
    char error[CURL_ERROR_SIZE] = {};
    curl_easy_setopt(h, CURLOPT_URL, url);
    // Only ftp is allowed, so a host or folder that makes a URL of another scheme cannot change
    // the protocol.
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "ftp");
    // Login goes through options, not the URL, which keeps the password out of every URL and error
    // text built here.
    curl_easy_setopt(h, CURLOPT_USERNAME, account.user.c_str());
    curl_easy_setopt(h, CURLOPT_PASSWORD, account.password.c_str());
    // Stops libcurl from using signals for its time-outs, which matters when calls run on worker
    // threads.
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error);
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(timeoutMs));
    // This option takes whole seconds, so the milliseconds are rounded up. 10000 gives 10, and
    // 1500 gives 2 rather than 1.
    curl_easy_setopt(h, CURLOPT_FTP_RESPONSE_TIMEOUT, static_cast<long>((timeoutMs + 999) / 1000));
    // A transfer that stalls for the time-out ends.
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
    // Under 1 byte a second for that many seconds ends the call.
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, static_cast<long>((timeoutMs + 999) / 1000));
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, onData);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &t);
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, onProgress);
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, &t);
    const CURLcode rc = curl_easy_perform(h);
    Outcome out;
    if (rc == CURLE_OK) {
        out.ok = true;
        return out;
    }
    // An abort counts as cancelled only when the stop is really set. Any other callback abort
    // falls through and is reported as a failure.
    if (rc == CURLE_ABORTED_BY_CALLBACK && t.stop && t.stop->isSet()) {
        out.cancelled = true;
        out.why = "cancelled";
        return out;
    }
    out.why = error[0] ? error : curl_easy_strerror(rc);
    long reply = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &reply);
    // Codes from 400 up are the server's refusals, such as 530 for a refused login or 550 for a
    // missing file or folder; they are added so the caller can tell them apart.
    if (reply >= 400)
        out.why += " (the server's reply " + std::to_string(reply) + ")";
    return out;
}

Outcome refusedName(const std::string& name)
{
    // The two falses are ok and cancelled, in Outcome's order.
    return {false, false, "'" + name + "' is not a file name the control can take"};
}

} // namespace

Outcome Client::list(std::vector<std::string>& names)
{
    CurlHandle h(curl_easy_init());
    if (!h)
        return {false, false, "cannot start libcurl"};
    std::string text;
    Transfer t;
    t.stop = m_stop;
    t.text = &text;
    // Asks for names only (NLST), not the long listing, so each line is a single entry.
    curl_easy_setopt(h.get(), CURLOPT_DIRLISTONLY, 1L);
    const std::string url = folderUrl();
    Outcome out = perform(h.get(), t, m_timeoutMs, m_account, url.c_str());
    if (!out.ok)
        return out;
    // Cleared only after success, so a failed call leaves the caller's list as it was.
    names.clear();
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find('\n', at);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(at, end - at);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        // Some servers answer NLST with paths.
        const std::size_t slash = line.find_last_of('/');
        if (slash != std::string::npos)
            line.erase(0, slash + 1);
        if (!line.empty() && line != "." && line != "..")
            names.push_back(line);
        at = end + 1;
    }
    // Sorted so the order does not depend on the server's.
    std::sort(names.begin(), names.end());
    return out;
}

Outcome Client::receive(const std::string& name, std::vector<std::uint8_t>& bytes,
                        const Progress& progress)
{
    if (!isPlainName(name))
        return refusedName(name);
    CurlHandle h(curl_easy_init());
    if (!h)
        return {false, false, "cannot start libcurl"};
    // Cleared first, because onData appends to whatever the vector holds.
    bytes.clear();
    Transfer t;
    t.stop = m_stop;
    t.progress = &progress;
    t.received = &bytes;
    const std::string url = folderUrl() + escaped(h.get(), name);
    Outcome out = perform(h.get(), t, m_timeoutMs, m_account, url.c_str());
    if (!out.ok) {
        // A failed call may have delivered part of the file; it is dropped so a failure never
        // leaves partial bytes.
        bytes.clear();
        return out;
    }
    curl_off_t announced = -1;
    // Stays -1 when the server announced no size, in which case no check is made.
    curl_easy_getinfo(h.get(), CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced);
    // For example, an announced 70000 with 65536 received fails with "the transfer ended after
    // 65536 of 70000 bytes", and the bytes are cleared.
    if (announced >= 0 && static_cast<std::uint64_t>(announced) != bytes.size()) {
        bytes.clear();
        return {false, false,
                "the transfer ended after " + std::to_string(bytes.size()) + " of " +
                    std::to_string(announced) + " bytes"};
    }
    return out;
}

Outcome Client::send(const std::string& name, std::span<const std::uint8_t> bytes,
                     const Progress& progress)
{
    if (!isPlainName(name))
        return refusedName(name);
    CurlHandle h(curl_easy_init());
    if (!h)
        return {false, false, "cannot start libcurl"};
    Transfer t;
    t.stop = m_stop;
    t.progress = &progress;
    t.upload = true;
    t.toSend = bytes;
    curl_easy_setopt(h.get(), CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(h.get(), CURLOPT_READFUNCTION, onSend);
    curl_easy_setopt(h.get(), CURLOPT_READDATA, &t);
    // Giving libcurl the size up front lets onProgress pass a known total; an empty span uploads a
    // file of 0 bytes.
    curl_easy_setopt(h.get(), CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(bytes.size()));
    const std::string url = folderUrl() + escaped(h.get(), name);
    return perform(h.get(), t, m_timeoutMs, m_account, url.c_str());
}

Outcome Client::remove(const std::string& name)
{
    if (!isPlainName(name))
        return refusedName(name);
    CurlHandle h(curl_easy_init());
    if (!h)
        return {false, false, "cannot start libcurl"};
    // The commands of CURLOPT_QUOTE go before any change of folder: the
    // file is named by its path from the login folder.
    std::string path = m_account.directory;
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    // Trailing slashes are trimmed but a lone "/" is kept. For example, "prog/" gives "prog/X.NC",
    // "/" gives "/X.NC" and "" gives "X.NC".
    path = path.empty() ? name : path == "/" ? "/" + name : path + "/" + name;
    std::unique_ptr<curl_slist, ListDeleter> commands(
        curl_slist_append(nullptr, ("DELE " + path).c_str()));
    Transfer t;
    t.stop = m_stop;
    // No file body is fetched; the call only logs in and sends the DELE from CURLOPT_QUOTE.
    curl_easy_setopt(h.get(), CURLOPT_NOBODY, 1L);
    curl_easy_setopt(h.get(), CURLOPT_QUOTE, commands.get());
    const std::string url =
        "ftp://" + m_account.host + ":" + std::to_string(m_account.port) + "/";
    return perform(h.get(), t, m_timeoutMs, m_account, url.c_str());
}

} // namespace ftp
