#pragma once

// Just enough JSON for the command's machine-readable output. What it writes
// is always valid UTF-8, whatever bytes a CNC or the user gave.

#include <cstdint>
#include <string>
#include <string_view>

namespace cli {

// The text as a JSON string: well-formed UTF-8 kept exactly (control
// characters escaped), each byte that is not UTF-8 replaced by U+FFFD.
std::string jsonString(std::string_view text);

// {"key":value,...} built field by field; values are already JSON.
class JsonObject {
public:
    JsonObject& raw(std::string_view key, const std::string& json);
    // A text field; when the text is not valid UTF-8, its exact bytes follow
    // in hex as "<key>Hex".
    JsonObject& text(std::string_view key, std::string_view value);
    JsonObject& number(std::string_view key, std::int64_t value) { return raw(key, std::to_string(value)); }
    JsonObject& boolean(std::string_view key, bool value) { return raw(key, value ? "true" : "false"); }
    // The fields of `more`, after these.
    JsonObject& add(const JsonObject& more);
    std::string str() const { return "{" + m_body + "}"; }

private:
    std::string m_body;
};

// A command that failed as a whole, as its one JSON value: the fields given,
// then "result":"failed", the result code (0: none) and the message.
std::string jsonFailure(JsonObject fields, int code, std::string_view message);

} // namespace cli
