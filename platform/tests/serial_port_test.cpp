/*
 * Tests the serial helpers. It parses mode texts, checks the process-wide map from port numbers to
 * paths, and uses a SerialPort opened on a pseudo-terminal's slave side, with the master side as
 * the far end of the line.
 */
#include "platform/pty.h"
#include "platform/serial_port.h"

#include <gtest/gtest.h>

#include <cstring>
#include <thread>

using platform::parseSerialMode;

TEST(SerialMode, ParsesTheModeText)
{
    // stopTimesTen keeps stop bits times ten, so 1.5 is 15.
    struct Row {
        const char* text;
        unsigned baud;
        char parity;
        int data;
        int stopTimesTen;
    };
    // Missing fields default to n, 8 and 1. Spaces around fields are allowed, parity comes back
    // lowercase, and 96 and 12 read as 9600 and 1200.
    for (const Row& r : {Row{"115200,n,8,1", 115200, 'n', 8, 10},
                         Row{"9600", 9600, 'n', 8, 10},
                         Row{" 19200 , E , 7 , 2 ", 19200, 'e', 7, 20},
                         Row{"96,o,8,1.5", 9600, 'o', 8, 15},
                         Row{"12,m,5,1", 1200, 'm', 5, 10},
                         Row{"38400,s,6", 38400, 's', 6, 10}}) {
        const auto mode = parseSerialMode(r.text);
        ASSERT_TRUE(mode) << r.text;
        EXPECT_EQ(mode->baud, r.baud) << r.text;
        EXPECT_EQ(mode->parity, r.parity) << r.text;
        EXPECT_EQ(mode->dataBits, r.data) << r.text;
        EXPECT_EQ(mode->stopBitsTimesTen, r.stopTimesTen) << r.text;
    }
    // Empty or extra fields, two-letter parity, 4 data bits, 0 stop bits, trailing text, 1234 and
    // 0 are all refused.
    for (const char* bad : {"", ",n,8,1", "9600,", "9600,nn", "9600,n,4", "9600,n,8,0",
                            "9600,n,8,1,x", "1234", "9600x", "0"})
        EXPECT_FALSE(parseSerialMode(bad)) << '"' << bad << '"';
}

TEST(SerialPortMap, MappedPathOrTtyS)
{
#if defined(_WIN32)
    const std::string first = "\\\\.\\COM1";
    const std::string third = "\\\\.\\COM3";
#else
    const std::string first = "/dev/ttyS0";
    const std::string third = "/dev/ttyS2";
#endif
    // With no mapping, port 1 is COM1 on Windows and ttyS0 elsewhere, where numbering starts at 0.
    EXPECT_EQ(platform::serialPortPath(1), first);
    platform::setSerialPortPath(3, "/dev/ttyUSB0");
    EXPECT_EQ(platform::serialPortPath(3), "/dev/ttyUSB0");
    // An empty path drops the mapping and restores the default. The map is shared by the process,
    // so the test leaves it as it found it.
    platform::setSerialPortPath(3, "");
    EXPECT_EQ(platform::serialPortPath(3), third);
}

TEST(SerialPort, ReadCollectsUntilTheLinePausesAndWakesOnAnEvent)
{
    auto line = platform::PtyMaster::open();
    ASSERT_TRUE(line);
    auto port = platform::SerialPort::open(line->slavePath(), *parseSerialMode("9600,n,8,1"));
    ASSERT_TRUE(port);
#if defined(_WIN32)
    EXPECT_FALSE(platform::SerialPort::open("NUL", *parseSerialMode("9600"))); // no serial line
#else
    EXPECT_FALSE(platform::SerialPort::open("/dev/null", *parseSerialMode("9600"))); // no tty
#endif

    const std::uint8_t bytes[] = {1, 2, 0x0D, 0x0A, 0x11, 0x13, 0xFF};
    ASSERT_TRUE(line->write(bytes, sizeof bytes));
    platform::Event wake;
    const platform::Event* wakes[] = {&wake};
    std::uint8_t buf[64];
    // Raw: CR, LF, XON and XOFF arrive as they were sent.
    ASSERT_EQ(port->read(buf, sizeof buf, 3, wakes), 7);
    EXPECT_EQ(0, std::memcmp(buf, bytes, sizeof bytes));

    std::thread waker([&] { wake.set(); });
    // With nothing sent, a wake set from another thread ends the read with 0 bytes.
    EXPECT_EQ(port->read(buf, sizeof buf, 3, wakes), 0);
    waker.join();

    // A read stops at the buffer's size; the rest waits for the next one.
    ASSERT_TRUE(line->write(bytes, sizeof bytes));
    // The wake stays set until reset, and while set it would end the reads below at once.
    wake.reset();
    // Four bytes fill the small buffer. The next read gets the other three, and the last byte sent
    // lands at buf[2].
    EXPECT_EQ(port->read(buf, 4, 3, wakes), 4);
    EXPECT_EQ(port->read(buf, sizeof buf, 3, wakes), 3);
    EXPECT_EQ(buf[2], 0xFF);

    EXPECT_EQ(port->write(bytes, sizeof bytes, 1000, wakes), 7);
    EXPECT_EQ(line->read(buf, sizeof buf, 1000), 7);
}
