// Bytes a control punches, in any code and framing the first byte picks:
// the reader never reads past its input, its text only grows by what came,
// and once it took the ending '%' it takes nothing more.

#include "tape_code.h"

#include <cstdlib>

namespace {

void check(bool condition)
{
    if (!condition)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    plain::Settings s;
    s.code = (data[0] & 1) ? plain::Code::Eia : plain::Code::Iso;
    s.parity = "neo"[(data[0] >> 1) % 3];
    s.dataBits = s.code == plain::Code::Eia || (data[0] & 8) ? 8 : 7;
    s.lineEnd = static_cast<plain::LineEnd>((data[0] >> 4) % 3);
    plain::PunchReader reader(s);
    const bool whole = reader.feed(data + 1, size - 1);
    check(reader.bytesFed() <= size - 1);
    // EIA's end of block may become two characters.
    check(reader.text().size() <= 2 * (size - 1));
    if (reader.ended()) {
        check(whole && !reader.text().empty() && reader.text().back() == '%');
        const std::size_t before = reader.text().size();
        reader.feed(data, size);
        check(reader.text().size() == before);
    }
    (void)plain::programNumber(reader.text());
    return 0;
}
