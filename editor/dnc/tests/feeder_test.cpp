// The DNC blocks the editor's sending builds from a program.

#include "feeder.h"

#include "brevix/dnc.h"

#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

using namespace dncfeed;

namespace {

// The lines of the sections of a block, in order.
std::vector<std::string> sectionsOf(const Block& b)
{
    std::vector<std::string> out;
    std::size_t pos = 0;
    // Each section is a two-byte little-endian length followed by that many bytes, so "G01" is
    // stored as 03 00 'G' '0' '1', five bytes; the final check fails if trailing bytes do not form
    // a whole section.
    while (pos + 2 <= b.sections.size()) {
        const std::size_t n = b.sections[pos] | (std::size_t{b.sections[pos + 1]} << 8);
        out.emplace_back(reinterpret_cast<const char*>(b.sections.data() + pos + 2), n);
        pos += 2 + n;
    }
    EXPECT_EQ(pos, b.sections.size());
    return out;
}

std::vector<Block> runAll(Feeder& f)
{
    std::vector<Block> blocks;
    for (;;) {
        // Answers every block with DNC_STATUS_NEXT, as if each were acknowledged at once, and
        // expects the run to end only as Completed.
        Step s = f.onStatus(DNC_STATUS_NEXT);
        if (s.kind != Step::Send) {
            EXPECT_EQ(s.kind, Step::End);
            EXPECT_EQ(s.ending, Ending::Completed);
            return blocks;
        }
        blocks.push_back(s.block);
    }
}

} // namespace

TEST(Feeder, OneLineProgramIsOneBlockWithCommandOne)
{
    TextLines lines("G01 X10\r\n");
    Feeder f(lines, 0, 1024);
    const auto blocks = runAll(f);
    ASSERT_EQ(blocks.size(), 1u);
    EXPECT_EQ(blocks[0].command, DNC_CMD_LAST);
    EXPECT_EQ(sectionsOf(blocks[0]), std::vector<std::string>{"G01 X10"});
}

TEST(Feeder, FirstMiddleLastCommandsAndEveryLineInOrder)
{
    std::string text;
    for (int i = 0; i < 200; ++i)
        text += "N" + std::to_string(i) + " G01 X" + std::to_string(i) + "\r\n";
    TextLines lines(text);
    Feeder f(lines, 0, 256);
    const auto blocks = runAll(f);
    ASSERT_GT(blocks.size(), 2u);
    std::vector<std::string> all;
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        EXPECT_EQ(blocks[i].command, i == 0 ? DNC_CMD_FIRST
                                            : i + 1 == blocks.size() ? DNC_CMD_LAST : DNC_CMD_MIDDLE);
        // Each line costs its text plus two length bytes; the 20 leaves room for one line's text
        // beyond the 256 plus those two bytes.
        EXPECT_LE(blocks[i].sections.size(), 256u + 2 + 20); // the first line may run over
        for (auto& l : sectionsOf(blocks[i]))
            all.push_back(l);
    }
    ASSERT_EQ(all.size(), 200u);
    for (int i = 0; i < 200; ++i)
        EXPECT_EQ(all[static_cast<std::size_t>(i)], "N" + std::to_string(i) + " G01 X" + std::to_string(i));
}

TEST(Feeder, ALongFirstLineGoesAloneIntoItsBlock)
{
    const std::string longLine(300, 'X');
    TextLines lines(longLine + "\nG01\nG02\n");
    // At 9600 baud with false the block holds at most 256 bytes, so the 300-byte line fills its
    // block alone and the next two lines share the second.
    Feeder f(lines, 0, blockSizeFor(false, 9600));
    Step s = f.onStatus(DNC_STATUS_NEXT);
    ASSERT_EQ(s.kind, Step::Send);
    EXPECT_EQ(sectionsOf(s.block), std::vector<std::string>{longLine});
    s = f.onStatus(DNC_STATUS_NEXT);
    EXPECT_EQ(sectionsOf(s.block), (std::vector<std::string>{"G01", "G02"}));
}

TEST(Feeder, At9600BaudBlocksHoldAtMost256BytesOfSections)
{
    std::string text;
    for (int i = 0; i < 100; ++i)
        text += "N" + std::to_string(i) + " G01 X1.000 Y2.000 Z3.000\n";
    TextLines lines(text);
    Feeder f(lines, 0, blockSizeFor(false, 9600));
    for (const Block& b : runAll(f))
        EXPECT_LE(b.sections.size(), 256u);
    // The block size follows the baud rate: 1200 gives 32 bytes and 115200 gives 1024, and with
    // true the size is 1024 at 9600 as well.
    EXPECT_EQ(blockSizeFor(false, 1200), 32u);
    EXPECT_EQ(blockSizeFor(false, 115200), 1024u);
    EXPECT_EQ(blockSizeFor(true, 9600), 1024u);
}

TEST(Feeder, StartingAtLineNSendsLinesNOnward)
{
    TextLines lines("L0\nL1\nL2\nL3\n");
    Feeder f(lines, 2, 1024);
    const auto blocks = runAll(f);
    ASSERT_EQ(blocks.size(), 1u);
    EXPECT_EQ(sectionsOf(blocks[0]), (std::vector<std::string>{"L2", "L3"}));
    EXPECT_EQ(blocks[0].firstLine, 2u);
}

TEST(Feeder, ALastBlockOfEmptyLinesCarriesOneSpace)
{
    TextLines lines(std::string(10, 'A') + "\n\n\n");
    // Ten bytes plus a two-byte length make 12; the two empty lines after it travel as one section
    // holding a single space, counted as two lines.
    Feeder f(lines, 0, 12); // the first line (12 bytes as a section) fills its block
    const auto blocks = runAll(f);
    ASSERT_EQ(blocks.size(), 2u);
    EXPECT_EQ(sectionsOf(blocks[1]), std::vector<std::string>{" "});
    EXPECT_EQ(blocks[1].command, DNC_CMD_LAST);
    EXPECT_EQ(blocks[1].lines, 2u);
}

TEST(Feeder, EndingsAndTheirMessages)
{
    TextLines lines("A\nB\n");
    Feeder f(lines, 0, 1024);
    // An error before the first block ends quietly; after it, with a message.
    EXPECT_FALSE(f.onError(DNC_ERROR_NO_ACK).showMessage);
    ASSERT_EQ(f.onStatus(DNC_STATUS_NEXT).kind, Step::Send);
    const Step noAck = f.onError(DNC_ERROR_NO_ACK);
    EXPECT_TRUE(noAck.showMessage);
    EXPECT_TRUE(noAck.cancelFirst); // the CNC hears that the run stopped
    EXPECT_EQ(noAck.ending, Ending::NoAcknowledgement);
    EXPECT_EQ(describeEnding(noAck.ending, f.unacknowledged(), false),
              "DNC stopped: the CNC did not acknowledge block 1 (lines 1 to 2) after 20 resends");
    const Step gone = f.onError(DNC_ERROR_LINK_LOST);
    EXPECT_FALSE(gone.cancelFirst); // nobody is there to hear it
    EXPECT_EQ(describeEnding(gone.ending, f.unacknowledged(), true),
              "DNC已停止:CNC的端口已关闭,第1块(第1至2行)未被确认。");
    EXPECT_EQ(f.blocksAcknowledged(), 0u);
    EXPECT_EQ(f.acknowledgedLine(), 0u);
    EXPECT_EQ(messageFor(f.onError(DNC_ERROR_UNKNOWN).ending).id, 59400);
    EXPECT_EQ(messageFor(f.onError(7).ending).id, 59398);
    EXPECT_EQ(messageFor(f.onStatus(DNC_STATUS_CANCELLED).ending).id, 59397);
    const Step stopped = f.onStatus(DNC_STATUS_STOPPED);
    EXPECT_TRUE(stopped.cancelFirst);
    EXPECT_EQ(messageFor(stopped.ending).id, 59404);
    // A notice status asks for no step.
    EXPECT_EQ(f.onStatus(DNC_STATUS_NOTICE).kind, Step::Nothing);
    // With every line already sent, this NEXT acknowledges the last block and ends the run instead
    // of sending.
    EXPECT_EQ(f.onStatus(DNC_STATUS_NEXT).kind, Step::End); // all sent, and acknowledged
    EXPECT_EQ(f.blocksAcknowledged(), 1u);
    EXPECT_EQ(f.acknowledgedLine(), 2u);
    EXPECT_EQ(f.unacknowledged().block, 0u);
}

TEST(TextLines, LineEndsOfEveryKind)
{
    struct Case {
        const char* bytes;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {"G1\r\nG2\r\n", {"G1", "G2"}},
        {"G1\nG2", {"G1", "G2"}},
        {"G1\rG2\rM30\r", {"G1", "G2", "M30"}}, // no LF at all: CR ends lines
        {"G1\rX\nG2\n", {"G1\rX", "G2"}},       // with LF, a lone CR is text
    };
    for (const Case& c : cases) {
        TextLines lines(c.bytes);
        std::vector<std::string> got;
        for (std::size_t i = 0; i < lines.lineCount(); ++i)
            got.emplace_back(lines.line(i));
        EXPECT_EQ(got, c.lines) << c.bytes;
    }
    TextLines nul(std::string("A\nB\0C\n", 7));
    EXPECT_EQ(firstLineWithNul(nul), std::optional<std::size_t>(1));
}

TEST(Feeder, RefusesWhatItCannotSend)
{
    TextLines lines("short\n" + std::string(1023, 'L') + "\n");
    EXPECT_THROW(Feeder(lines, 0, 1024), std::invalid_argument);
    EXPECT_THROW(Feeder(lines, 5, 1024), std::invalid_argument);
    TextLines ok("a\n");
    EXPECT_THROW(Feeder(ok, 0, 0), std::invalid_argument);
}

TEST(ModemLines, BlankLinesArePassedOverButTheLast)
{
    struct Case {
        const char* program;
        std::size_t next;
        const char* text;
        int position;
        std::size_t after;
    };
    // Each case gives the program, the line to look from, the expected text and position, and the
    // line after it; a line followed by another carries CRLF, and the program's last line carries
    // none.
    const Case cases[] = {
        {"G1\nG2\nG3", 0, "G1\r\n", 0, 1},
        {"G1\nG2\nG3", 1, "G2\r\n", 1, 2},
        {"G1\nG2\nG3", 2, "G3", 2, 3},
        {"\n \t\nG1\nM30", 0, "G1\r\n", 1, 3}, // the first line sent is not line 0
        {"G1\n\n  \n", 1, " ", 2, 3},          // blank to the end: the last goes as " "
        {"G1\n\nM30", 1, "M30", 2, 3},
    };
    for (const Case& c : cases) {
        TextLines lines(c.program);
        const ModemLine line = modemLineAt(lines, c.next);
        EXPECT_EQ(line.text, c.text) << c.program << " @" << c.next;
        EXPECT_EQ(line.position, c.position) << c.program << " @" << c.next;
        EXPECT_EQ(line.next, c.after) << c.program << " @" << c.next;
    }
}

TEST(Feeder, OnceTheCncRepeatsItsAnswersOnlyOlderAcknowledgementsAreCertain)
{
    std::string text;
    for (int i = 0; i < 10; ++i)
        text += "G01 X" + std::to_string(i) + "\n";
    TextLines lines(text);
    for (const bool repeats : {false, true}) {
        SCOPED_TRACE(repeats);
        Feeder f(lines, 2, 8); // a line a block
        f.onStatus(DNC_STATUS_NEXT);
        for (int i = 0; i < 5; ++i)
            f.onStatus(DNC_STATUS_NEXT);
        if (repeats)
            f.onStatus(DNC_STATUS_REPEATS);
        EXPECT_EQ(f.acknowledgedLine(), 7u);
        EXPECT_EQ(f.repeatsSeen(), repeats);
        // All five came within the repeat horizon: any may be a late repeat.
        EXPECT_EQ(f.certainLine(), repeats ? 2u : 7u);
        EXPECT_EQ(f.certainBlocks(), repeats ? 0u : 5u);
    }
}
