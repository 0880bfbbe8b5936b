// The frame codec: checksums, frame header, envelope building and cutting.

#include "comm/core/crc.h"
#include "comm/core/envelope.h"
#include "comm/core/frame.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

using namespace brevix;
using testing_support::Bytes;
using testing_support::envelopeOf;
using testing_support::makeFrame;

namespace {

// The usual CRC check string; the expected values in CheckValuesAndHeaderExample are for this
// input.
const Bytes kDigits = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};

Bytes concat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

// frameA and frameB carry the two node/service pairs in opposite order, so the cases can tell
// which frame came out.
Bytes frameA()
{
    return makeFrame(254, 12, 100, 12, {1, 2, 3, 4});
}

Bytes frameB()
{
    return makeFrame(100, 12, 254, 12, {'O', '1', '2', '3', '4'});
}

// A frame whose CRC has 0x10 as its high (or low) byte.
Bytes frameWithCrcByte0x10(bool high)
{
    // Tries the two-byte payloads in order until the frame's CRC has 0x10 in the wanted byte; it
    // returns an empty frame only if no payload matches.
    for (unsigned x = 0; x < 65536; ++x) {
        Bytes f = makeFrame(254, 12, 100, 12,
                            {static_cast<std::uint8_t>(x >> 8), static_cast<std::uint8_t>(x)});
        const std::uint16_t crc = crc16(f.data(), f.size());
        if ((high ? crc >> 8 : crc & 0xFF) == 0x10)
            return f;
    }
    return {};
}

struct Cut {
    std::size_t afterRead; // index of the read after which it came out
    bool damaged;
    Bytes frame;           // the frame, or for damage the body length as one byte
    bool operator==(const Cut&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Cut& c)
{
    return os << "{read " << c.afterRead << (c.damaged ? " damaged " : " frame ")
              << c.frame.size() << " bytes}";
}

Cut frameAfter(std::size_t read, const Bytes& frame)
{
    return {read, false, frame};
}

Cut damagedAfter(std::size_t read, std::size_t bodyLen)
{
    return {read, true, Bytes{static_cast<std::uint8_t>(bodyLen)}};
}

// Feeds the reads into a ring as a serial reader does and collects what the
// cutter hands on; with cutEachRead false it cuts after the last read only.
std::vector<Cut> feed(const std::vector<Bytes>& reads, bool cutEachRead)
{
    ReceiveRing ring;
    std::vector<Cut> out;
    // One buffer the size of the largest envelope body, reused for every cut.
    Bytes body(kMaxEnvelopeBody);
    for (std::size_t r = 0; r < reads.size(); ++r) {
        ringAppend(ring, reads[r].data(), reads[r].size());
        // Without a cut after each read, the earlier reads only pile up in the ring, which is how
        // overflow over several reads is exercised.
        if (!cutEachRead && r + 1 < reads.size())
            continue;
        // Cutting goes on until the ring holds no complete envelope; Abandoned means something was
        // dropped and more may lie behind it.
        for (;;) {
            const CutResult res = ringCutEnvelope(ring, body.data(), body.size());
            if (res.status == CutStatus::Incomplete)
                break;
            if (res.status == CutStatus::Abandoned)
                continue;
            // The cut body is the frame followed by its two CRC bytes; an intact one is recorded
            // without the CRC, and a damaged one only by its length.
            if (envelopeBodyIntact(body.data(), res.length))
                out.push_back(frameAfter(r, Bytes(body.begin(), body.begin() +
                                                                static_cast<long>(res.length - 2))));
            else
                out.push_back(damagedAfter(r, res.length));
        }
    }
    return out;
}

struct EnvelopeCase {
    std::string name;
    std::vector<Bytes> reads;
    bool cutEachRead;
    std::vector<Cut> expected;
};

std::vector<EnvelopeCase> envelopeCases()
{
    const Bytes a = frameA();
    const Bytes b = frameB();
    const Bytes envA = envelopeOf(a);
    const Bytes envB = envelopeOf(b);
    const Bytes withDle = makeFrame(254, 0x10, 100, 0x10, {0x10, 0x10, 0x20, 0x10});
    const Bytes crcHigh = frameWithCrcByte0x10(true);
    const Bytes crcLow = frameWithCrcByte0x10(false);
    const Bytes emptyPayload = makeFrame(254, 12, 100, 12, {});

    Bytes damagedA = envA;
    damagedA[5] ^= 0x01; // a payload byte, not 0x10
    // Well-marked envelope whose four-byte body 01 02 03 04 fails the CRC check.
    const Bytes fourByteBody = {0x10, 0x02, 0x01, 0x02, 0x03, 0x04, 0x10, 0x03};
    const Bytes garbage9000(9000, 0x00);
    // By the expected results, 9000 bytes in one read, or 10000 over two reads, push envelope A
    // out of the ring before it is cut, while B, coming after them, is still cut whole.
    const Bytes garbage5000(5000, 0x55);
    // A 4200-byte body, which the cutter abandons by the expected result, so only B comes out
    // behind it.
    Bytes oversized = {0x10, 0x02};
    oversized.insert(oversized.end(), 4200, 0x41);
    oversized.insert(oversized.end(), {0x10, 0x03});

    // Each case gives the reads, whether to cut after each one, and the cuts expected;
    // DamagedCrcThenGood expects a.size() + 2 because a damaged body still holds its two CRC
    // bytes.
    return {
        {"OneEnvelope", {envA}, true, {frameAfter(0, a)}},
        {"TwoEnvelopesInOneRead", {concat({envA, envB})}, true, {frameAfter(0, a), frameAfter(0, b)}},
        {"DleInFrame", {envelopeOf(withDle)}, true, {frameAfter(0, withDle)}},
        {"DleAsCrcHighByte", {envelopeOf(crcHigh)}, true, {frameAfter(0, crcHigh)}},
        {"DleAsCrcLowByte", {envelopeOf(crcLow)}, true, {frameAfter(0, crcLow)}},
        {"SplitOverTwoReads",
         {Bytes(envA.begin(), envA.begin() + 6), Bytes(envA.begin() + 6, envA.end())},
         true,
         {frameAfter(1, a)}},
        {"GarbageBeforeStartMarker",
         {concat({{0x00, 0x10, 0x03, 0x55, 0x10, 0x10}, envA})}, true, {frameAfter(0, a)}},
        {"StartMarkerInsideEnvelope",
         {concat({{0x10, 0x02, 0x07, 0x08, 0x10, 0x10}, envB})}, true, {frameAfter(0, b)}},
        {"DleWithStrayByteInsideEnvelope",
         {concat({{0x10, 0x02, 0x07, 0x08, 0x10, 0x05, 0x09}, envB})}, true, {frameAfter(0, b)}},
        {"DamagedCrcThenGood", {concat({damagedA, envB})}, true,
         {damagedAfter(0, a.size() + 2), frameAfter(0, b)}},
        {"FourByteDamagedBodyThenGood", {concat({fourByteBody, envA})}, true,
         {damagedAfter(0, 4), frameAfter(0, a)}},
        {"EmptyBody", {concat({{0x10, 0x02, 0x10, 0x03}, envA})}, true,
         {damagedAfter(0, 0), frameAfter(0, a)}},
        {"RingOverflowInOneRead", {concat({envA, garbage9000, envB})}, true, {frameAfter(0, b)}},
        {"RingOverflowOverSeveralReads", {envA, garbage5000, garbage5000, envB}, false,
         {frameAfter(3, b)}},
        {"OversizedBodyAbandoned", {concat({oversized, envB})}, true, {frameAfter(0, b)}},
        {"EmptyPayload", {envelopeOf(emptyPayload)}, true, {frameAfter(0, emptyPayload)}},
    };
}

// Lets gtest show a failing case by its name instead of its fields.
void PrintTo(const EnvelopeCase& c, std::ostream* os)
{
    *os << c.name;
}

class EnvelopeCutting : public ::testing::TestWithParam<EnvelopeCase> {};

} // namespace

TEST(Checksums, CheckValuesAndHeaderExample)
{
    // Fixed expected values pin the checksum functions to known results for the digit string.
    EXPECT_EQ(crc16(kDigits.data(), kDigits.size()), 0x31C3);
    EXPECT_EQ(crc8(kDigits.data(), kDigits.size()), 0xF4);
    // The header is a zero check slot and the four address bytes; 0xB8 is also the check byte
    // buildFrame puts before 254, 12, 100, 12.
    const std::uint8_t header[5] = {0, 254, 12, 100, 12};
    EXPECT_EQ(headerCheck(header), 0xB8);
}

TEST(Checksums, FrameFollowedByItsCrcGivesZero)
{
    Bytes f = frameA();
    const std::uint16_t crc = crc16(f.data(), f.size());
    f.push_back(static_cast<std::uint8_t>(crc >> 8));
    f.push_back(static_cast<std::uint8_t>(crc & 0xFF));
    // A CRC run over a frame followed by its big-endian CRC leaves zero, and envelopeBodyIntact
    // accepts such a body.
    EXPECT_EQ(crc16(f.data(), f.size()), 0);
    EXPECT_TRUE(envelopeBodyIntact(f.data(), f.size()));
}

TEST(Frame, HeaderFromRecordAndLocalNode)
{
    CommSockRecord record{};
    record.localMac = 7; // informative only: the current local node is used
    record.srcService = 12;
    record.dstMac = 100;
    record.dstService = 12;
    const std::uint8_t payload[] = {0xAA, 0xBB};
    std::uint8_t out[kMaxFrame];
    // 7 = 5 header bytes + 2 payload bytes; the first byte is the header check.
    ASSERT_EQ(buildFrame(record, 254, payload, 2, out), 7u);
    const std::uint8_t expected[] = {0xB8, 254, 12, 100, 12, 0xAA, 0xBB};
    EXPECT_EQ(0, std::memcmp(out, expected, sizeof expected));
    EXPECT_TRUE(headerCheckHolds(out));
}

TEST(Envelope, DoublesEveryDleAndFramesWithMarkers)
{
    const Bytes f = makeFrame(254, 0x10, 100, 12, {0x10, 0x00, 0x10});
    const Bytes env = envelopeOf(f);
    ASSERT_GE(env.size(), 4u);
    EXPECT_EQ(env[0], 0x10);
    EXPECT_EQ(env[1], 0x02);
    EXPECT_EQ(env[env.size() - 2], 0x10);
    EXPECT_EQ(env.back(), 0x03);
    const std::uint16_t crc = crc16(f.data(), f.size());
    const auto dles = [](auto first, auto last) { return std::count(first, last, 0x10); };
    // Every 0x10 in the frame and in either CRC byte is doubled; for example, with 3 DLEs in the
    // frame and none in the CRC, six DLEs lie between the markers and the size is 2 + f.size() + 2
    // + 3 + 2.
    const auto expectedDles = dles(f.begin(), f.end()) + ((crc >> 8) == 0x10) +
                              ((crc & 0xFF) == 0x10);
    EXPECT_EQ(dles(env.begin() + 2, env.end() - 2), 2 * expectedDles);
    EXPECT_EQ(env.size(), 2 + f.size() + 2 + static_cast<std::size_t>(expectedDles) + 2);
}

TEST(Envelope, EmptyPayloadGivesFiveByteFrameAndElevenByteEnvelope)
{
    const Bytes f = makeFrame(254, 12, 100, 12, {});
    EXPECT_EQ(f.size(), 5u);
    // Five header bytes and no payload; two start markers, two CRC bytes and two end bytes give at
    // least 11 before any doubling.
    EXPECT_GE(envelopeOf(f).size(), 11u);
}

TEST(Envelope, LargestFrameFitsTheEnvelopeBuffer)
{
    // A frame made only of 0x10 doubles every byte, the largest envelope a frame can need.
    const Bytes allDle(kMaxFrame, 0x10);
    EXPECT_LE(envelopeOf(allDle).size(), kMaxEnvelope);
}

TEST_P(EnvelopeCutting, HandsOnWhatTheLineCarried)
{
    const EnvelopeCase& c = GetParam();
    EXPECT_EQ(feed(c.reads, c.cutEachRead), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, EnvelopeCutting, ::testing::ValuesIn(envelopeCases()),
                         [](const ::testing::TestParamInfo<EnvelopeCase>& row) { return row.param.name; });

TEST(EnvelopeCutting, SplitAtEveryByteComesOutOnceWhole)
{
    // DLE, STX and ETX pairs in the payload make some splits fall between a DLE and its partner,
    // which the cutter must carry across the two reads.
    const Bytes f = makeFrame(254, 0x10, 100, 12, {0x10, 0x02, 0x10, 0x03, 0x10, 0x10});
    const Bytes env = envelopeOf(f);
    for (std::size_t split = 1; split < env.size(); ++split) {
        const std::vector<Bytes> reads = {Bytes(env.begin(), env.begin() + static_cast<long>(split)),
                                          Bytes(env.begin() + static_cast<long>(split), env.end())};
        EXPECT_EQ(feed(reads, true), std::vector<Cut>{frameAfter(1, f)}) << "split at " << split;
    }
}

TEST(EnvelopeCutting, PartialEnvelopeStaysInTheRing)
{
    const Bytes env = envelopeOf(frameA());
    ReceiveRing ring;
    // Everything but the last byte (the ETX) is appended, so the end marker is missing.
    ringAppend(ring, env.data(), env.size() - 1);
    Bytes body(kMaxEnvelopeBody);
    EXPECT_EQ(ringCutEnvelope(ring, body.data(), body.size()).status, CutStatus::Incomplete);
    // Incomplete leaves every byte in the ring for a later read to complete.
    EXPECT_EQ(ring.count, env.size() - 1);
}

TEST(EnvelopeCutting, BodyLargerThanTheOutputIsAbandonedWithoutWritingPastIt)
{
    const Bytes big = envelopeOf(makeFrame(254, 12, 100, 12, Bytes(40, 0x41)));
    const Bytes small = envelopeOf(frameA());
    ReceiveRing ring;
    ringAppend(ring, big.data(), big.size());
    ringAppend(ring, small.data(), small.size());

    // The output holds exactly frameA and its CRC, so the envelope with the 40-byte payload is too
    // large; the 0xEE bytes past cap show nothing was written beyond it.
    const std::size_t cap = frameA().size() + 2;
    Bytes out(cap + 8, 0xEE);
    EXPECT_EQ(ringCutEnvelope(ring, out.data(), cap).status, CutStatus::Abandoned);
    EXPECT_TRUE(std::all_of(out.begin() + static_cast<long>(cap), out.end(),
                            [](std::uint8_t b) { return b == 0xEE; }));
    CutResult next = ringCutEnvelope(ring, out.data(), cap);
    // Several Abandoned results may come before the cutter reaches the small envelope.
    while (next.status == CutStatus::Abandoned)
        next = ringCutEnvelope(ring, out.data(), cap);
    ASSERT_EQ(next.status, CutStatus::Complete);
    // length - 2 strips the CRC bytes.
    EXPECT_EQ(Bytes(out.begin(), out.begin() + static_cast<long>(next.length - 2)), frameA());
}
