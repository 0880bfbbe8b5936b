/*
 * Writes JSON text piece by piece. jsonString makes a quoted string from any bytes, JsonObject
 * joins key-value pairs into one object body, and jsonFailure adds the failure fields to an object
 * the caller began.
 */
#include "json.h"

#include "shown_text.h"

#include <cstdio>

namespace cli {

std::string jsonString(std::string_view text)
{
    std::string out = "\"";
    while (!text.empty()) {
        const auto c = utf8CharAt(text);
        if (!c) {
            out += "\xEF\xBF\xBD"; // U+FFFD for a byte that is not UTF-8
            // Only the one bad byte is skipped, so the next character is read from its own first
            // byte: "a\xFFb" becomes a, U+FFFD, b.
            text.remove_prefix(1);
            continue;
        }
        const std::string_view raw = text.substr(0, c->length);
        text.remove_prefix(c->length);
        switch (c->code) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            // Control characters, DEL, the C1 controls and the line
            // separators escaped: the same text, harmless on a terminal.
            if (c->code < 0x20 || (c->code >= 0x7F && c->code <= 0x9F) || c->code == 0x2028 ||
                c->code == 0x2029) {
                char esc[8];
                std::snprintf(esc, sizeof esc, "\\u%04x", static_cast<unsigned>(c->code));
                out += esc;
            } else {
                out += raw;
            }
        }
    }
    return out + "\"";
}

JsonObject& JsonObject::raw(std::string_view key, const std::string& json)
{
    // A comma goes in only between fields, so the first field follows the opening brace directly.
    if (!m_body.empty())
        m_body += ",";
    m_body += jsonString(key);
    m_body += ":";
    m_body += json;
    return *this;
}

JsonObject& JsonObject::add(const JsonObject& more)
{
    // Either object may be empty; the comma goes in only when both have fields.
    if (!m_body.empty() && !more.m_body.empty())
        m_body += ",";
    m_body += more.m_body;
    return *this;
}

std::string jsonFailure(JsonObject fields, int code, std::string_view message)
{
    // Only the low 16 bits of the code are written, so a code of -1 appears as 65535.
    fields.text("result", "failed").number("code", code & 0xFFFF).text("message", message);
    return fields.str();
}

JsonObject& JsonObject::text(std::string_view key, std::string_view value)
{
    raw(key, jsonString(value));
    if (!isValidUtf8(value))
        raw(std::string(key) + "Hex", "\"" + hexBytes(value) + "\"");
    return *this;
}

} // namespace cli
