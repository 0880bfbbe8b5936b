// Serial devices over pseudo-terminal pairs.

#include "brevix/comm_sock.h"
#include "platform/pty.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

using testing_support::Bytes;
using testing_support::envelopeOf;
using testing_support::makeFrame;

namespace {

// Serial port number that SetUp maps onto the pty's slave side.
constexpr int kPort = 7;

// A pty whose other side is serial port kPort, and a fresh current
// directory for the damaged-envelope log.
class SerialDevice : public ::testing::Test {
protected:
    // Each test opens a fresh pty and changes into its own empty temporary directory. By default
    // the damage log is written to the current directory.
    void SetUp() override
    {
        m_line = platform::PtyMaster::open();
        ASSERT_TRUE(m_line);
        ASSERT_EQ(CommDev_SetPortPath(kPort, m_line->slavePath().c_str()), 1);
        m_oldDir = std::filesystem::current_path();
        // The random seed and the test name together keep separate runs and separate tests from
        // sharing a directory.
        m_dir = std::filesystem::temp_directory_path() /
                ("brevix-serial-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
                 "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(m_dir);
        std::filesystem::create_directories(m_dir);
        std::filesystem::current_path(m_dir);
    }

    // The port mapping is cleared with nullptr, and the old directory is restored before removal
    // so the process is not left inside a deleted directory.
    void TearDown() override
    {
        CommDev_SetPortPath(kPort, nullptr);
        std::filesystem::current_path(m_oldDir);
        std::filesystem::remove_all(m_dir);
    }

    // Mode text is baud, parity, data bits and stop bits, separated by commas.
    CommDev* open(const char* mode = "115200,n,8,1")
    {
        return CommDev_Create(COMMDEV_SERIAL, kPort, mode);
    }

    // Bytes written on the master side are what the device reads from its serial port.
    void lineSends(const Bytes& bytes) { ASSERT_TRUE(m_line->write(bytes.data(), bytes.size())); }

    // A 4-byte envelope whose check fails, then a good one: the read hands
    // on the good frame, and the damaged one goes to the damage log.
    void readPastAShortDamagedEnvelope()
    {
        CommDev* dev = open();
        ASSERT_NE(dev, nullptr);
        const Bytes good = makeFrame(100, 12, 254, 12, {9, 8, 7});
        // A hand-built envelope around the four bytes A1 to A4, whose check fails. The good
        // envelope follows, and both go out in one write.
        Bytes line = {0x10, 0x02, 0xA1, 0xA2, 0xA3, 0xA4, 0x10, 0x03};
        const Bytes env = envelopeOf(good);
        line.insert(line.end(), env.begin(), env.end());
        lineSends(line);
        Bytes buf(2072, 0);
        const int n = CommDev_ReadPack(dev, buf.data(), static_cast<int>(buf.size()));
        // The device is closed before the assertions, because a failed ASSERT would return from
        // this helper and leave it open.
        CommDev_Close(dev);
        ASSERT_EQ(n, static_cast<int>(good.size()));
        buf.resize(good.size());
        EXPECT_EQ(buf, good);
    }

    std::unique_ptr<platform::PtyMaster> m_line;
    std::filesystem::path m_oldDir;
    std::filesystem::path m_dir;
};

// Unlike the UDP helper, the buffer is only shortened when n is positive. After a -1 it keeps its
// 2072 bytes with whatever the read put there, and the damaged-envelope test checks those bytes.
int readInto(CommDev* dev, Bytes& buf)
{
    buf.assign(2072, 0);
    const int n = CommDev_ReadPack(dev, buf.data(), static_cast<int>(buf.size()));
    if (n > 0)
        buf.resize(static_cast<std::size_t>(n));
    return n;
}

} // namespace

TEST(CommDevArguments, RefusedKindsPortsAndNullDevices)
{
    const char* mode = "9600,n,8,1";
    // Kinds 1, 4 and -1 are rejected.
    for (int kind : {1, 4, -1})
        EXPECT_EQ(CommDev_Create(kind, 1, mode), nullptr) << "kind " << kind;
    // Port numbers 0 and 1025 are rejected, for the serial kind and for SetPortPath alike.
    for (int port : {0, 1025})
        EXPECT_EQ(CommDev_Create(COMMDEV_SERIAL, port, mode), nullptr) << "port " << port;
    // Network kinds without an address are rejected.
    EXPECT_EQ(CommDev_Create(COMMDEV_UDP, 3000, nullptr), nullptr);
    EXPECT_EQ(CommDev_Create(COMMDEV_TCP, 3000, nullptr), nullptr);

    // Every call on a null device returns its failure value (-1, 0 or 0u), and Close accepts null.
    EXPECT_EQ(CommDev_GetType(nullptr), -1);
    EXPECT_EQ(CommDev_GetID(nullptr), -1);
    EXPECT_EQ(CommDev_GetFarIp(nullptr), 0u);
    EXPECT_EQ(CommDev_Setting(nullptr, mode), 0);
    char buf[8];
    EXPECT_EQ(CommDev_ReadPack(nullptr, buf, sizeof buf), 0);
    EXPECT_EQ(CommDev_WritePack(nullptr, buf, sizeof buf), 0);
    CommDev_Close(nullptr);
    EXPECT_EQ(CommDev_SetPortPath(0, "/dev/null"), 0);
    EXPECT_EQ(CommDev_SetPortPath(1025, "/dev/null"), 0);
}

TEST_F(SerialDevice, InvalidModeTextsAreRefused)
{
    // Rejected texts cover an empty string, words, a bad parity letter, 9 data bits, 3 stop bits,
    // an unlisted baud rate, a fifth field and a sign.
    for (const char* mode : {"", "fast", "9600,x,8,1", "9600,n,9,1", "9600,n,8,3",
                             "12345,n,8,1", "9600,n,8,1,p", "-9600"})
        EXPECT_EQ(open(mode), nullptr) << '"' << mode << '"';
    CommDev* dev = open("96,e,7,2"); // the classic two-digit abbreviation
    ASSERT_NE(dev, nullptr);
    EXPECT_EQ(CommDev_GetType(dev), COMMDEV_SERIAL);
    EXPECT_EQ(CommDev_GetID(dev), kPort);
    // Setting applies a mode to an open device and returns 1. A bad parity letter or null returns
    // 0.
    EXPECT_EQ(CommDev_Setting(dev, "115200,n,8,1"), 1);
    EXPECT_EQ(CommDev_Setting(dev, "115200,q,8,1"), 0);
    EXPECT_EQ(CommDev_Setting(dev, nullptr), 0);
    CommDev_Close(dev);
}

TEST_F(SerialDevice, UnmappedPortOpensTtyS)
{
    // Port 1000 is /dev/ttyS999, which no machine has.
    EXPECT_EQ(CommDev_Create(COMMDEV_SERIAL, 1000, "9600,n,8,1"), nullptr);
}

TEST_F(SerialDevice, WritesOneEnvelopePerFrame)
{
    CommDev* dev = open();
    ASSERT_NE(dev, nullptr);
    const Bytes frame = makeFrame(254, 12, 100, 12, {0x10, 0x20});
    const Bytes env = envelopeOf(frame);
    // WritePack reports the envelope's size, not the frame's.
    EXPECT_EQ(CommDev_WritePack(dev, frame.data(), static_cast<int>(frame.size())),
              static_cast<int>(env.size()));
    Bytes got(env.size() + 16);
    std::size_t have = 0;
    while (have < env.size()) {
        // The pty may hand the envelope over in pieces, so reads repeat, each waiting up to 5000
        // ms, until the whole envelope is in.
        const int n = m_line->read(got.data() + have, got.size() - have, 5000);
        ASSERT_GT(n, 0);
        have += static_cast<std::size_t>(n);
    }
    got.resize(have);
    EXPECT_EQ(got, env);
    CommDev_Close(dev);
}

TEST_F(SerialDevice, TwoFramesInOneReadComeBackFromTwoReads)
{
    CommDev* dev = open();
    ASSERT_NE(dev, nullptr);
    const Bytes a = makeFrame(100, 12, 254, 12, {1, 2, 3});
    const Bytes b = makeFrame(100, 12, 254, 12, {4, 5, 6, 7});
    Bytes both = envelopeOf(a);
    const Bytes envB = envelopeOf(b);
    both.insert(both.end(), envB.begin(), envB.end());
    // Both envelopes go out in a single write, so one port read can take in both.
    lineSends(both);

    Bytes buf;
    ASSERT_EQ(readInto(dev, buf), static_cast<int>(a.size()));
    EXPECT_EQ(buf, a);
    // Hang the line up: a read that touched the port now would fail.
    m_line.reset();
    // The second frame comes back after the hang-up, so it must have been kept from the first port
    // read.
    ASSERT_EQ(readInto(dev, buf), static_cast<int>(b.size()));
    EXPECT_EQ(buf, b);
#if !defined(_WIN32)
    // (On Windows the line is a null-modem pair, which closing one side
    // never hangs up, as with a cable: the read would wait for bytes.)
    EXPECT_EQ(readInto(dev, buf), 0);
#endif
    CommDev_Close(dev);
}

TEST_F(SerialDevice, AWholeEnvelopeIsHandedOnWhileTheLineGoesOn)
{
    CommDev* dev = open();
    ASSERT_NE(dev, nullptr);
    const Bytes a = makeFrame(100, 12, 254, 12, {1, 2, 3});
    lineSends(envelopeOf(a));
    // Noise keeps the line busy, never pausing for the inter-byte gap.
    std::atomic<bool> stop{false};
    std::atomic<bool> noiseEnded{false};
    // Writes one 0x55 byte per millisecond, up to 900 bytes, until stop is set.
    std::thread noise([&] {
        const std::uint8_t filler = 0x55;
        for (int i = 0; i < 900 && !stop; ++i) { // fewer bytes than a read takes at once
            m_line->write(&filler, 1);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        noiseEnded = true;
    });
    Bytes buf;
    const int n = readInto(dev, buf);
    // Recorded before stop is set. It is true only if the read returned while the noise was still
    // going, which shows the read did not wait for the line to go quiet.
    const bool beforeTheLinePaused = !noiseEnded;
    stop = true;
    noise.join();
    ASSERT_EQ(n, static_cast<int>(a.size()));
    EXPECT_EQ(buf, a);
    EXPECT_TRUE(beforeTheLinePaused);
    CommDev_Close(dev);
}

TEST_F(SerialDevice, ShortDamagedEnvelopeIsLoggedAndSkipped)
{
    readPastAShortDamagedEnvelope();
    // The log entry is the byte count, the bytes in hex each followed by a space, then a dashed
    // separator, with CR LF line ends throughout.
    EXPECT_EQ(testing_support::readTextFile("COMM_TEST.txt"),
              "通讯扔掉长度为 4 字节的数据:\r\nA1 A2 A3 A4 "
              "\r\n---------------------------------------------------\r\n\r\n");
}

TEST_F(SerialDevice, DamageLogGoesToTheDirectorySet)
{
    std::filesystem::create_directories("logs");
    // The directory applies to later damage logs until it is reset with nullptr.
    CommSock_SetLogDirectory("logs"); // without the trailing "/"
    readPastAShortDamagedEnvelope();
    CommSock_SetLogDirectory(nullptr);
    EXPECT_FALSE(std::filesystem::exists("COMM_TEST.txt"));
    // rfind at position 0 checks that the log starts with the text.
    EXPECT_EQ(testing_support::readTextFile("logs/COMM_TEST.txt").rfind("通讯扔掉长度为 4 字节", 0), 0u);
}

TEST_F(SerialDevice, DamagedEnvelopeOfFiveBytesOrMoreIsReported)
{
    CommDev* dev = open();
    ASSERT_NE(dev, nullptr);
    const Bytes frame = makeFrame(100, 12, 254, 12, Bytes(20, 0x33));
    Bytes env = envelopeOf(frame);
    // Flips bit 0x40 of byte 8 of the envelope, so its check fails.
    env[8] ^= 0x40; // a payload byte
    lineSends(env);

    Bytes buf;
    // This damage is reported as -1 rather than skipped, yet the buffer still starts with the
    // frame's first five bytes.
    EXPECT_EQ(readInto(dev, buf), -1);
    EXPECT_TRUE(std::equal(frame.begin(), frame.begin() + 5, buf.begin()));
    CommDev_Close(dev);
    const std::string log = testing_support::readTextFile("COMM_TEST.txt");
    EXPECT_EQ(log.rfind("通讯扔掉长度为 27 字节的数据:\r\n", 0), 0u) << log;
    // 27 bytes: one full row of 16 ends with CR LF, the rest follow.
    EXPECT_NE(log.find("33 33 \r\n33"), std::string::npos) << log;
}
