#pragma once

// Just enough JSON for the command's machine-readable output.

#include <cstdint>
#include <string>
#include <string_view>

namespace cli {

std::string jsonString(std::string_view text);

// {"key":value,...} built field by field; values are already JSON.
class JsonObject {
public:
    JsonObject& raw(std::string_view key, const std::string& json);
    JsonObject& text(std::string_view key, std::string_view value) { return raw(key, jsonString(value)); }
    JsonObject& number(std::string_view key, std::int64_t value) { return raw(key, std::to_string(value)); }
    JsonObject& boolean(std::string_view key, bool value) { return raw(key, value ? "true" : "false"); }
    std::string str() const { return "{" + m_body + "}"; }

private:
    std::string m_body;
};

} // namespace cli
