#pragma once

// Reading the command lines of the suite's programs: options with values,
// bounded numbers and IPv4 addresses.

#include <array>
#include <charconv>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tools {

enum class Numbers { Decimal, DecimalOrHex };

// A number within [lo, hi]; with DecimalOrHex "0x..." is read as hex.
// 64-bit on every system: a long may be 32-bit.
inline std::optional<std::int64_t> parseNumber(std::string_view text, std::int64_t lo,
                                               std::int64_t hi, Numbers numbers = Numbers::Decimal)
{
    int base = 10;
    if (numbers == Numbers::DecimalOrHex && text.size() > 2 && text[0] == '0' &&
        (text[1] == 'x' || text[1] == 'X')) {
        text.remove_prefix(2);
        base = 16;
    }
    std::int64_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size() || value < lo ||
        value > hi)
        return std::nullopt;
    return value;
}

// "a.b.c.d" with four decimal octets.
inline std::optional<std::array<std::uint8_t, 4>> parseIpv4(std::string_view text)
{
    std::array<std::uint8_t, 4> address{};
    for (std::size_t i = 0; i < 4; ++i) {
        const std::size_t dot = i < 3 ? text.find('.') : text.size();
        if (dot == std::string_view::npos)
            return std::nullopt;
        const auto octet = parseNumber(text.substr(0, dot), 0, 255);
        if (!octet)
            return std::nullopt;
        address[i] = static_cast<std::uint8_t>(*octet);
        text.remove_prefix(i < 3 ? dot + 1 : dot);
    }
    return address;
}

// Walks argv; value() and number() take the argument after the current one.
class ArgReader {
public:
    ArgReader(int argc, char** argv, Numbers numbers = Numbers::Decimal)
        : m_argc(argc), m_argv(argv), m_numbers(numbers)
    {
    }
    bool more() const { return m_next < m_argc; }
    std::string next() { return m_argv[m_next++]; }
    std::optional<std::string> value()
    {
        if (m_next >= m_argc)
            return std::nullopt;
        return std::string(m_argv[m_next++]);
    }
    std::optional<std::int64_t> number(std::int64_t lo, std::int64_t hi)
    {
        const auto v = value();
        return v ? parseNumber(*v, lo, hi, m_numbers) : std::nullopt;
    }

private:
    int m_argc;
    char** m_argv;
    Numbers m_numbers;
    int m_next = 1;
};

} // namespace tools
