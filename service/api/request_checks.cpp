/*
 * Checks every field of an API request body and turns it into checked values: parseBody yields the
 * JSON object, machineFromJson builds a Machine, and checkedJobRequest rebuilds a job with its
 * defaults filled in. The helpers in the anonymous namespace each read one field and throw
 * BadRequest naming that field at the first fault, so a request is refused whole and nothing
 * partial is returned. Both builders share the name rules for machines, local files and CNC files.
 * Put, verify and dnc jobs also look at the machine's folder through requireFileIn, so their
 * result depends on that folder as it is at the time of the call.
 */
#include "api/request_checks.h"

#include "platform/file_info.h"

#include <algorithm>
#include <array>
#include <filesystem>
#include <initializer_list>

namespace service {
namespace {

using nlohmann::json;

// Besides rejecting keys outside `allowed`, this also rejects anything that is not an object. It
// stops at the first key that is not listed, so the error names only that one key.
void onlyFields(const json& j, std::initializer_list<const char*> allowed, const char* what)
{
    if (!j.is_object())
        throw BadRequest(std::string(what) + " must be a JSON object");
    for (const auto& item : j.items()) {
        if (std::find_if(allowed.begin(), allowed.end(),
                         [&](const char* a) { return item.key() == a; }) == allowed.end())
            throw BadRequest("unknown field \"" + item.key() + "\" in " + what);
    }
}

bool hasControl(const std::string& s)
{
    // The cast to unsigned char makes bytes from 0x80 up (UTF-8 sequences) count as ordinary
    // characters; only bytes below 0x20 and DEL are refused.
    return std::any_of(s.begin(), s.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; });
}

// An absent field yields `fallback` unless it is required; a present field must be a string, at
// most `maxBytes` bytes (not characters) and free of control bytes.
std::string text(const json& j, const char* key, std::size_t maxBytes, bool required,
                 const std::string& fallback = {})
{
    const auto it = j.find(key);
    if (it == j.end()) {
        if (required)
            throw BadRequest(std::string("the field \"") + key + "\" is missing");
        return fallback;
    }
    if (!it->is_string())
        throw BadRequest(std::string("the field \"") + key + "\" must be a text");
    const std::string s = it->get<std::string>();
    if (s.size() > maxBytes)
        throw BadRequest(std::string("the field \"") + key + "\" is longer than " +
                         std::to_string(maxBytes) + " bytes");
    if (hasControl(s))
        throw BadRequest(std::string("the field \"") + key + "\" holds a control character");
    return s;
}

long long number(const json& j, const char* key, long long low, long long high,
                 long long fallback)
{
    const auto it = j.find(key);
    if (it == j.end())
        return fallback;
    // Only JSON integers pass, so 3.0 or "3" is refused even though its value is whole.
    if (!it->is_number_integer())
        throw BadRequest(std::string("the field \"") + key + "\" must be a whole number");
    const long long v = it->get<long long>();
    if (v < low || v > high)
        throw BadRequest(std::string("the field \"") + key + "\" must be from " +
                         std::to_string(low) + " to " + std::to_string(high));
    return v;
}

bool flag(const json& j, const char* key, bool fallback)
{
    const auto it = j.find(key);
    if (it == j.end())
        return fallback;
    if (!it->is_boolean())
        throw BadRequest(std::string("the field \"") + key + "\" must be true or false");
    return it->get<bool>();
}

// A missing field, a non-list and an empty list all give the same message. The 1000-file cap is
// checked before any name is looked at. Duplicate names are kept as they were given.
std::vector<std::string> names(const json& j, const char* key, bool local)
{
    const auto it = j.find(key);
    if (it == j.end() || !it->is_array() || it->empty())
        throw BadRequest(std::string("the field \"") + key + "\" must be a list of file names");
    if (it->size() > 1000)
        throw BadRequest("a job takes at most 1000 files");
    std::vector<std::string> out;
    for (const json& n : *it) {
        if (!n.is_string())
            throw BadRequest(std::string("the field \"") + key + "\" must hold texts only");
        const std::string name = n.get<std::string>();
        // Local names must be single file names of the machine's folder, while CNC names may be
        // paths such as "PRG/O1234".
        if (local ? !isLocalName(name) : !isCncName(name))
            throw BadRequest("\"" + json(name).get<std::string>() + "\" is not a file name" +
                             (local ? " of the machine's folder (no folder, no \"..\")"
                                    : " of the CNC"));
        out.push_back(name);
    }
    return out;
}

bool isHostName(const std::string& host)
{
    if (host.empty() || host.size() > 253)
        return false;
    // Only letters, digits, '.' and '-' pass, so a dotted IPv4 address passes and an address
    // holding ':' does not.
    return std::all_of(host.begin(), host.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               c == '.' || c == '-';
    });
}

// This splits on '/' and looks for a whole part equal to "..": "/srv/../x" is true, while
// "/srv/a..b" is false.
bool hasDotDot(const std::string& path)
{
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = path.find('/', start);
        const std::string part = path.substr(start, end - start);
        if (part == "..")
            return true;
        if (end == std::string::npos)
            return false;
        start = end + 1;
    }
}

// The file must be a regular file, and after links are resolved its parent must be the resolved
// folder itself, so a name whose target lies in a subfolder or outside the folder is refused as
// well.
void requireFileIn(const Machine& machine, const std::string& name)
{
    const std::string path = machine.folder + "/" + name;
    const auto info = platform::fileInfo(path);
    if (!info || !info->regular)
        throw BadRequest("there is no program \"" + name + "\" in the folder of machine " +
                         machine.name + " (" + machine.folder + ")");
    // A link that leads out of the folder is not the folder's program.
    std::error_code error;
    const auto real = std::filesystem::canonical(path, error);
    const auto root = std::filesystem::canonical(machine.folder, error);
    if (error || real.parent_path() != root)
        throw BadRequest("\"" + name + "\" leads out of the folder of machine " + machine.name);
}

// The "baud" range check admits 1 to 4000000, but only these rates are then accepted: 250000
// passes the range and is refused here.
constexpr std::array<int, 11> kBauds = {300, 600, 1200, 2400, 4800, 9600,
                                        19200, 38400, 57600, 115200, 230400};

} // namespace

json parseBody(const std::string& body)
{
    // With exceptions turned off, malformed text comes back as a discarded value instead of
    // throwing.
    json j = json::parse(body, nullptr, false);
    if (j.is_discarded())
        throw BadRequest("the body is not valid JSON");
    if (!j.is_object())
        throw BadRequest("the body must be a JSON object");
    return j;
}

bool isMachineName(const std::string& name)
{
    if (name.empty() || name.size() > 64)
        return false;
    // A name made only of dots, such as "." or "..", is refused even though every character is
    // allowed.
    if (std::all_of(name.begin(), name.end(), [](char c) { return c == '.'; }))
        return false;
    return std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               c == '-' || c == '_' || c == '.';
    });
}

bool isLocalName(const std::string& name)
{
    return !name.empty() && name.size() <= 255 && name != "." && name != ".." &&
           name.front() != '-' &&
           name.find('/') == std::string::npos && name.find('\\') == std::string::npos &&
           !hasControl(name);
}

bool isCncName(const std::string& name)
{
    // A leading '-' would read as an option where the name is an argument.
    if (name.empty() || name.size() > 255 || name.front() == '/' || name.back() == '/' ||
        name.front() == '-' ||
        name.find('\\') != std::string::npos || hasControl(name) ||
        name.find("//") != std::string::npos)
        return false;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = name.find('/', start);
        const std::string part = name.substr(start, end - start);
        // Example: "PRG/O1234" passes, while "PRG/./O1" and "../O1" are refused.
        if (part == "." || part == "..")
            return false;
        if (end == std::string::npos)
            return true;
        start = end + 1;
    }
}

Machine machineFromJson(const json& j, const std::vector<std::string>& models)
{
    // "state" is what the service says of a machine; a client may send a
    // machine back as it read it.
    onlyFields(j, {"name", "model", "folder", "link", "state"}, "the machine");
    Machine m;
    m.name = text(j, "name", 64, true);
    if (!isMachineName(m.name))
        throw BadRequest("a machine's name holds 1 to 64 letters, digits, '-', '_' and '.'");
    m.model = text(j, "model", 128, true);
    if (m.model.empty())
        throw BadRequest("the field \"model\" is empty");
    // An empty `models` list means no definitions were loaded, and then any model name is taken.
    if (!models.empty() && std::find(models.begin(), models.end(), m.model) == models.end())
        throw BadRequest("the CNC model \"" + m.model + "\" is not among the CNC definitions");
    m.folder = text(j, "folder", 4096, true);
    if (m.folder.empty() || m.folder.front() != '/' || hasDotDot(m.folder))
        throw BadRequest("the machine's folder must be an absolute path without \"..\"");
    // Trailing slashes are dropped but a lone "/" is kept: "/data/m1//" becomes "/data/m1", so
    // "folder/name" later has a single separator.
    while (m.folder.size() > 1 && m.folder.back() == '/')
        m.folder.pop_back();
    const auto folder = platform::fileInfo(m.folder);
    // The folder must already exist as a directory when the machine is checked.
    if (!folder || !folder->directory)
        throw BadRequest("the folder " + m.folder + " does not exist on the service's computer");

    const auto link = j.find("link");
    if (link == j.end())
        throw BadRequest("the field \"link\" is missing");
    // This first pass only admits the union of link fields. The kind-specific calls below narrow
    // it, so "baud" on a udp link is refused there.
    onlyFields(*link, {"kind", "host", "port", "serial", "baud", "node", "modem", "area",
                       "timeoutMs"},
               "the link");
    Link& l = m.link;
    l.kind = text(*link, "kind", 16, true);
    // "node" and "timeoutMs" are read before the kind is known, with defaults of 100 and 3000,
    // because every kind allows them.
    l.node = static_cast<int>(number(*link, "node", 0, 255, 100));
    l.timeoutMs = static_cast<int>(number(*link, "timeoutMs", 100, 600000, 3000));
    if (l.kind == "udp" || l.kind == "tcp") {
        onlyFields(*link, {"kind", "host", "port", "node", "timeoutMs"}, "a network link");
        l.host = text(*link, "host", 253, true);
        if (!isHostName(l.host))
            throw BadRequest("\"" + l.host + "\" is not an IPv4 address or a host name");
        // A port of 0 is outside the allowed range, so the fallback 0 can only mean the field was
        // absent.
        l.port = static_cast<int>(number(*link, "port", 1, 65535, 0));
        if (l.port == 0)
            throw BadRequest("the field \"port\" is missing");
    } else if (l.kind == "serial") {
        onlyFields(*link, {"kind", "serial", "baud", "node", "modem", "area", "timeoutMs"},
                   "a serial link");
        l.serial = text(*link, "serial", 256, true);
        // The size limit of 3 is tested before std::stoi, and && stops early, so stoi only ever
        // sees up to three digits: "3" passes, while "0" and "1234" are refused.
        const bool number = !l.serial.empty() &&
                            std::all_of(l.serial.begin(), l.serial.end(),
                                        [](char c) { return c >= '0' && c <= '9'; }) &&
                            l.serial.size() <= 3 && std::stoi(l.serial) >= 1;
        const bool device = l.serial.rfind("/dev/", 0) == 0 && !hasDotDot(l.serial);
        if (!number && !device)
            throw BadRequest("a serial port is a number from 1 or a path under /dev/");
        // The qualified name is needed because the local bool `number` above hides the helper
        // function.
        l.baud = static_cast<int>(::service::number(*link, "baud", 1, 4000000, 115200));
        if (std::find(kBauds.begin(), kBauds.end(), l.baud) == kBauds.end())
            throw BadRequest("the baud rate " + std::to_string(l.baud) +
                             " is not one a serial port offers");
        l.modem = flag(*link, "modem", false);
        l.area = static_cast<int>(::service::number(*link, "area", 1, 255, 1));
    } else {
        throw BadRequest("the link's kind is \"udp\", \"tcp\" or \"serial\"");
    }
    return m;
}

json checkedJobRequest(const json& j, const Machine& machine)
{
    if (!j.is_object())
        throw BadRequest("the job must be a JSON object");
    const std::string kind = text(j, "kind", 16, true);
    // The output is rebuilt from checked fields only, never copied from the request, so unknown or
    // unchecked content cannot be kept.
    json out = {{"kind", kind}};
    if (kind == "put") {
        onlyFields(j, {"kind", "files", "to", "overwrite"}, "a put job");
        const auto files = names(j, "files", true);
        for (const auto& f : files)
            requireFileIn(machine, f);
        out["files"] = files;
        const std::string to = text(j, "to", 255, false);
        // An empty "to" counts the same as an absent one, and neither is written out.
        if (!to.empty() && !isCncName(to))
            throw BadRequest("\"" + to + "\" is not a folder of the CNC");
        if (!to.empty())
            out["to"] = to;
        // Both put and get default to overwriting when "overwrite" is absent.
        out["overwrite"] = flag(j, "overwrite", true);
    } else if (kind == "get") {
        onlyFields(j, {"kind", "files", "overwrite"}, "a get job");
        out["files"] = names(j, "files", false);
        out["overwrite"] = flag(j, "overwrite", true);
    } else if (kind == "list") {
        onlyFields(j, {"kind", "dir"}, "a list job");
        const std::string dir = text(j, "dir", 255, false);
        if (!dir.empty() && !isCncName(dir))
            throw BadRequest("\"" + dir + "\" is not a folder of the CNC");
        if (!dir.empty())
            out["dir"] = dir;
    } else if (kind == "delete") {
        onlyFields(j, {"kind", "files"}, "a delete job");
        out["files"] = names(j, "files", false);
    } else if (kind == "verify") {
        onlyFields(j, {"kind", "file", "cncName"}, "a verify job");
        const std::string file = text(j, "file", 255, true);
        if (!isLocalName(file))
            throw BadRequest("\"" + file + "\" is not a file name of the machine's folder");
        requireFileIn(machine, file);
        out["file"] = file;
        const std::string cncName = text(j, "cncName", 255, false);
        if (!cncName.empty() && !isCncName(cncName))
            throw BadRequest("\"" + cncName + "\" is not a file name of the CNC");
        if (!cncName.empty())
            out["cncName"] = cncName;
    } else if (kind == "dnc") {
        onlyFields(j, {"kind", "file", "fromLine", "restore", "despiteWarnings", "resume",
                       "channel"},
                   "a DNC job");
        const std::string file = text(j, "file", 255, true);
        if (!isLocalName(file))
            throw BadRequest("\"" + file + "\" is not a file name of the machine's folder");
        requireFileIn(machine, file);
        out["file"] = file;
        out["fromLine"] = number(j, "fromLine", 1, 100000000, 1);
        out["restore"] = flag(j, "restore", false);
        out["despiteWarnings"] = flag(j, "despiteWarnings", false);
        // Only channels 1 and 2 are accepted; the default is 1.
        out["channel"] = number(j, "channel", 1, 2, 1);
        const std::string resume = text(j, "resume", 128, false);
        if (!resume.empty()) {
            if (!isMachineName(resume))
                throw BadRequest("\"" + resume + "\" is not the name of a DNC run");
            // The absent "fromLine" has already been filled in as 1, so an explicit "fromLine": 1
            // also passes with a resume, while "fromLine": 5 is refused.
            if (out["fromLine"] != 1)
                throw BadRequest("a resumed run starts where its record says: no \"fromLine\"");
            out["resume"] = resume;
        }
    } else {
        throw BadRequest("a job's kind is put, get, list, delete, verify or dnc");
    }
    return out;
}

} // namespace service
