#include "comm/core/serial_line.h"

#include <atomic>
#include <cctype>
#include <charconv>

namespace brevix {
namespace {

constexpr std::string_view kRawScheme = "tcp://";
constexpr std::string_view kRfc2217Scheme = "rfc2217://";

// The timeout starts at 5000 ms. It is atomic so any thread can change it while lines are waiting.
std::atomic<int> g_serverTimeoutMs{5000};

// Only the text is lowered, so the prefix must already be lower case, as both schemes are.
bool startsWithNoCase(std::string_view text, std::string_view prefix)
{
    if (text.size() < prefix.size())
        return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i])
            return false;
    }
    return true;
}

class LocalLine final : public SerialLine {
public:
    explicit LocalLine(std::unique_ptr<platform::SerialPort> port) : m_port(std::move(port)) {}

    bool apply(const platform::SerialMode& mode) override { return m_port->apply(mode); }
    void purge() override { m_port->purge(); }
    // The platform's port leaves its signals to the driver.
    bool setSignals(bool /*dtr*/, bool /*rts*/) override { return false; }
    int outputQueued() const override { return m_port->outputQueued(); }
    std::optional<bool> clearToSend() const override { return m_port->clearToSend(); }
    int read(std::uint8_t* buf, std::size_t cap, int gapMs,
             std::span<const platform::Event* const> wakes, int firstByteTimeoutMs) override
    {
        return m_port->read(buf, cap, gapMs, wakes, firstByteTimeoutMs);
    }
    int write(const std::uint8_t* data, std::size_t len, int timeoutMs,
              std::span<const platform::Event* const> wakes) override
    {
        return m_port->write(data, len, timeoutMs, wakes);
    }

private:
    std::unique_ptr<platform::SerialPort> m_port;
};

} // namespace

bool isNetworkTarget(std::string_view target)
{
    return startsWithNoCase(target, kRawScheme) || startsWithNoCase(target, kRfc2217Scheme);
}

std::optional<NetworkTarget> parseNetworkTarget(std::string_view target)
{
    NetworkTarget out;
    if (startsWithNoCase(target, kRawScheme)) {
        out.kind = NetworkTarget::Kind::Raw;
        target.remove_prefix(kRawScheme.size());
    } else if (startsWithNoCase(target, kRfc2217Scheme)) {
        out.kind = NetworkTarget::Kind::Rfc2217;
        target.remove_prefix(kRfc2217Scheme.size());
    } else {
        return std::nullopt;
    }
    if (!target.empty() && target.back() == '/')
        target.remove_suffix(1);
    const std::size_t colon = target.rfind(':');
    if (colon == std::string_view::npos || colon == 0)
        return std::nullopt;
    const std::string_view host = target.substr(0, colon);
    const std::string_view digits = target.substr(colon + 1);
    // A host containing a colon is rejected here, so a bracketed IPv6 literal cannot be used.
    if (host.find_first_of("/:@ \t") != std::string_view::npos)
        return std::nullopt;
    unsigned port = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), port);
    // All digits must be consumed: "4001x", an empty port, 0 and anything above 65535 are
    // rejected.
    if (ec != std::errc() || end != digits.data() + digits.size() || port == 0 || port > 0xFFFF)
        return std::nullopt;
    out.host = std::string(host);
    out.port = static_cast<std::uint16_t>(port);
    return out;
}

std::unique_ptr<SerialLine> openSerialLine(const std::string& target,
                                           const platform::SerialMode& mode, std::string* why)
{
    if (isNetworkTarget(target)) {
        const auto net = parseNetworkTarget(target);
        if (!net) {
            if (why)
                *why = "not a device server's address (tcp://HOST:PORT or rfc2217://HOST:PORT)";
            return nullptr;
        }
        return detail::openNetworkLine(*net, mode, why);
    }
    auto port = platform::SerialPort::open(target, mode);
    if (!port) {
        if (why)
            *why = platform::SerialPort::whyNotOpened(target, mode);
        return nullptr;
    }
    return std::make_unique<LocalLine>(std::move(port));
}

void setDeviceServerTimeout(int ms)
{
    // Zero or negative values become 1 ms, so waits never get an unusable timeout.
    g_serverTimeoutMs.store(ms > 0 ? ms : 1, std::memory_order_relaxed);
}

int detail::deviceServerTimeoutMs()
{
    return g_serverTimeoutMs.load(std::memory_order_relaxed);
}

} // namespace brevix
