// Feeds arbitrary bytes from a device server, in arbitrary read sizes,
// through the telnet decoder. The decoder must give the same data and
// commands however the stream is split, and data escaped by the encoder
// must come back unchanged.

#include "comm/core/telnet.h"

#include <cstdlib>

using namespace brevix::telnet;

namespace {

void check(bool ok)
{
    if (!ok)
        std::abort();
}

bool sameCommands(const std::vector<Command>& a, const std::vector<Command>& b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i].kind != b[i].kind || a[i].verb != b[i].verb || a[i].option != b[i].option ||
            a[i].payload != b[i].payload)
            return false;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1)
        return 0;
    const std::size_t step = data[0] % 16 + 1;
    const std::span<const std::uint8_t> stream(data + 1, size - 1);

    Decoder whole;
    std::vector<std::uint8_t> wholeData;
    std::vector<Command> wholeCommands;
    whole.feed(stream, wholeData, wholeCommands);

    Decoder pieces;
    std::vector<std::uint8_t> piecesData;
    std::vector<Command> piecesCommands;
    for (std::size_t at = 0; at < stream.size(); at += step)
        pieces.feed(stream.subspan(at, std::min(step, stream.size() - at)), piecesData,
                    piecesCommands);
    check(wholeData == piecesData);
    check(sameCommands(wholeCommands, piecesCommands));
    for (const Command& c : wholeCommands)
        check(c.payload.size() <= Decoder::kMaxSubnegotiation);

    std::vector<std::uint8_t> escaped;
    appendEscaped(escaped, stream);
    Decoder back;
    std::vector<std::uint8_t> backData;
    std::vector<Command> backCommands;
    back.feed(escaped, backData, backCommands);
    check(backCommands.empty());
    check(backData == std::vector<std::uint8_t>(stream.begin(), stream.end()));
    return 0;
}
