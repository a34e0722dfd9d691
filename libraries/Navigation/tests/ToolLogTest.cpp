// Recording a camera tool list into a tool log: the byte layout of the
// header, the tool-list and position records and the tool block.
#include "SimulatedToollist.h"
#include "TSLib/Tool.h"
#include "TSLib/ToolLogClock.h"

#include "LogCapture.h"
#include "ToolLogFiles.h"

#include <gtest/gtest.h>

#include <cstring>
#include <ctime>
#include <fstream>

using krv::test::be32At;
using krv::test::bef32At;
using krv::test::Bytes;

namespace {

// The 45 characters of the format text plus its terminating zero at offset 45.
constexpr std::size_t headerSize = 46;
constexpr std::size_t blockSize = 972;

// Opens the protected slot operations, to change tools behind the count.
class OpenToollist : public SimulatedToollist
{
public:
    using SimulatedToollist::SimulatedToollist;
    using Toollist::insertTool;
};

// Reads up to the first zero byte, so the offset must point at a text that is terminated within
// the bytes.
std::string textAt(const Bytes& bytes, std::size_t offset)
{
    return std::string(reinterpret_cast<const char*>(bytes.data() + offset));
}

class ToolLog : public ::testing::Test
{
protected:
    krv::test::LogFolder m_folder;
    // Built from m_folder, which therefore has to be declared before it.
    std::string m_file = m_folder.file("tools.log");

    // Starting writes the header and the first tool list, and each tick then adds one position
    // record. The start is checked with EXPECT because a fatal assertion needs a function
    // returning void.
    Bytes record(SimulatedToollist& list, int ticks)
    {
        EXPECT_TRUE(list.startLogging(m_file));
        for (int i = 0; i < ticks; ++i) {
            list.advance();
            list.doLog();
        }
        list.stopLogging();
        return krv::test::readBytes(m_file);
    }
};

} // namespace

TEST_F(ToolLog, TwoSlotsWithOneToolOfFourMarkers)
{
    SimulatedToollist list(2, 1);
    list.toolArrives(0, "Pointer", 4);
    const Bytes bytes = record(list, 2);

    // One tag byte, the four-byte slot count, 976 bytes for the used slot (a four-byte mark and
    // the 972-byte block) and only the four-byte mark for the empty slot: 985 in all.
    const std::size_t toolListSize = 1 + 4 + 976 + 4;
    // Nine leading bytes, then eight triples of four-byte floats: four markers (48 bytes), three
    // rotation rows (36) and the translation (12).
    const std::size_t positionSize = 9 + 96;
    ASSERT_EQ(headerSize + toolListSize + 2 * positionSize, bytes.size());
    EXPECT_EQ("Tarnis special-TS3 log-file format (10/2003).", textAt(bytes, 0));
    EXPECT_EQ(0, bytes[45]);

    std::size_t at = headerSize;
    EXPECT_EQ('T', bytes[at]);
    EXPECT_EQ(2u, be32At(bytes, at + 1));
    // Comparing four bytes includes the zero after the mark. TL1 announces a block, while TL0
    // stands alone for an empty slot.
    EXPECT_EQ(0, std::memcmp("TL1", &bytes[at + 5], 4));
    const std::size_t block = at + 9;
    EXPECT_EQ("Pointer", textAt(bytes, block));
    EXPECT_EQ("simulated", textAt(bytes, block + 32));
    EXPECT_EQ(1u, be32At(bytes, block + 64));
    EXPECT_EQ(4u, be32At(bytes, block + 68));
    EXPECT_EQ(40.0f, bef32At(bytes, block + 72));
    EXPECT_EQ(0u, be32At(bytes, block + 456));
    EXPECT_EQ(0u, be32At(bytes, block + 844));
    EXPECT_EQ(1u, be32At(bytes, block + 944));
    EXPECT_EQ(60u, be32At(bytes, block + 952));
    EXPECT_EQ(3u, be32At(bytes, block + 968));
    EXPECT_EQ(0, std::memcmp("TL0", &bytes[block + blockSize], 4));

    at += toolListSize;
    // Frames count from 1 because record() advances the camera before each tick. The two records
    // begin at 46 + 985 = 1031 and 1031 + 105 = 1136.
    for (int frame = 1; frame <= 2; ++frame, at += positionSize) {
        EXPECT_EQ('P', bytes[at]);
        const std::size_t entry = at + 9;
        const Vector3d t = SimulatedToollist::translationAt(0, frame);
        const Matrix3x3 R = SimulatedToollist::rotationAt(0, frame);
        // The rotation follows the 48 marker bytes row by row, so R[0][1] is its second float. The
        // translation starts after nine floats, at 48 + 36 = 84.
        EXPECT_EQ(static_cast<float>(R[0][1]), bef32At(bytes, entry + 48 + 4));
        EXPECT_EQ(static_cast<float>(t.x()), bef32At(bytes, entry + 84));
        EXPECT_EQ(static_cast<float>(t.z()), bef32At(bytes, entry + 92));
    }
}

TEST_F(ToolLog, BlockStoresTolerancesAsBigEndianFloats)
{
    SimulatedToollist list(1, 1);
    list.toolArrives(0, "Pointer", 4);
    Tool* tool = list.getTool(0u);
    tool->setMax3D(0.5f);
    tool->setMaxRMS(0.25f);
    tool->setImaginaryMarker(0, Vector3d(0, 0, -120));

    const std::vector<unsigned char> block = tool->getLogBlock();
    ASSERT_EQ(blockSize, block.size());
    // The bytes of 0.5 are spelled out here, so the byte order is checked once without relying on
    // bef32At.
    EXPECT_EQ((Bytes{0x3F, 0x00, 0x00, 0x00}), Bytes(block.begin() + 956, block.begin() + 960));
    EXPECT_EQ(0.25f, bef32At(block, 960));
    // The number of imaginary markers is at 844 and their coordinates start at 848, which puts the
    // z of the first one at 856.
    EXPECT_EQ(1u, be32At(block, 844));
    EXPECT_EQ(-120.0f, bef32At(block, 848 + 8));
}

TEST_F(ToolLog, ToolsBeyondTheBlockAreRecordedWithTheirFirst32Markers)
{
    SimulatedToollist list(1, 1);
    list.toolArrives(0, "Marker cloud", 40);
    const Bytes bytes = record(list, 2);

    const std::size_t block = headerSize + 9;
    EXPECT_EQ(32u, be32At(bytes, block + 68));
    // The position record is cut to the same 32 markers as the block, plus four triples for the
    // pose: 9 + 36 * 12 = 441 bytes. If the two counts differed, a reader sizing records by the
    // block would miss the start of the next one.
    const std::size_t positionSize = 9 + (32 + 4) * 12;
    ASSERT_EQ(headerSize + 1 + 4 + 976 + 2 * positionSize, bytes.size());
    EXPECT_EQ('P', bytes[bytes.size() - positionSize]);
}

TEST_F(ToolLog, TextsLongerThanTheirFieldAreCutToKeepTheTerminator)
{
    SimulatedToollist list(1, 1);
    // The name field is 32 bytes wide and the next text starts right at offset 32, so of 40
    // characters 31 are kept and byte 31 stays zero.
    const std::string longName(40, 'N');
    list.toolArrives(0, longName, 4);
    const std::vector<unsigned char> block = list.getTool(0u)->getLogBlock();
    EXPECT_EQ(std::string(31, 'N'), textAt(block, 0));
    EXPECT_EQ(0, block[31]);
}

TEST_F(ToolLog, ChangedToolSetIsRecordedBeforeTheNextPositions)
{
    OpenToollist list(2, 1);
    list.toolArrives(0, "Pointer", 4);
    ASSERT_TRUE(list.startLogging(m_file));
    list.doLog();
    list.toolArrives(1, "Drill", 3);
    // The tick that finds a changed tool set writes a new tool list first and then its positions,
    // since the size of a position record depends on the tools listed before it.
    list.doLog();
    // A tool the camera put in without counting the change.
    list.insertTool(1, "", new Tool(9, 0, "Probe", "label", "owner", 1, 0, 0, SimulatedToollist::squareMarkers(5),
                                    {}, 0u, 1u));
    // The replaced tool has to be noticed by this tick although the change was not counted, so a
    // check of the count alone would fail here.
    list.doLog();
    list.stopLogging();
    const Bytes bytes = krv::test::readBytes(m_file);

    const std::size_t firstList = 1 + 4 + 976 + 4;
    const std::size_t onePointer = 9 + 8 * 12;
    std::size_t at = headerSize + firstList;
    ASSERT_EQ('P', bytes.at(at));
    at += onePointer;
    ASSERT_EQ('T', bytes.at(at));
    // Skips the tag and slot count (5), the whole first slot (976) and the mark of the second slot
    // (4).
    EXPECT_EQ("Drill", textAt(bytes, at + 5 + 976 + 4));
    at += 1 + 4 + 2 * 976;
    ASSERT_EQ('P', bytes.at(at));
    // Pointer takes 4 + 4 triples and Drill 3 + 4, so this record has 9 + 96 + 84 = 189 bytes.
    at += 9 + 8 * 12 + 7 * 12;
    ASSERT_EQ('T', bytes.at(at));
    EXPECT_EQ("Probe", textAt(bytes, at + 5 + 976 + 4));
    at += 1 + 4 + 2 * 976;
    ASSERT_EQ('P', bytes.at(at));
    // Probe has five markers, hence nine triples. Ending exactly here shows that no further record
    // was written.
    EXPECT_EQ(bytes.size(), at + 9 + 8 * 12 + 9 * 12);
}

TEST_F(ToolLog, OneRecordingAtATime)
{
    SimulatedToollist list(1, 1);
    ASSERT_TRUE(list.startLogging(m_file));
    std::string second = m_file + ".second";
    {
        // The inner scope ends this capture before the second one is made below.
        krv::test::LogCapture capture("toolserver");
        EXPECT_FALSE(list.startLogging(second));
        EXPECT_NE(std::string::npos, capture.text().find("logging is already running")) << capture.text();
    }
    list.stopLogging();
    const std::size_t size = krv::test::readBytes(m_file).size();
    list.doLog();
    EXPECT_EQ(size, krv::test::readBytes(m_file).size()) << "no ticks after the recording stopped";

    // m_file is a regular file by now, so no path beneath it can be opened, whatever rights the
    // test runs with.
    std::string unwritable = m_file + "/no/such/folder/tools.log";
    krv::test::LogCapture capture("toolserver");
    EXPECT_FALSE(list.startLogging(unwritable));
    EXPECT_NE(std::string::npos, capture.text().find("error openening log file name: " + unwritable))
        << capture.text();
    EXPECT_FALSE(list.isLogging());
}

TEST_F(ToolLog, RecordingThatCannotBeWrittenStopsWithAMessage)
{
    SimulatedToollist list(1, 1);
    list.toolArrives(0, "Pointer", 4);
    std::string full = "/dev/full";
    // On Linux this device can be opened, but writes to it fail as on a full disk. That reaches
    // the write error and not the open error tested above.
    if (!std::ifstream(full))
        GTEST_SKIP() << "no /dev/full on this system to fail the writes";
    krv::test::LogCapture capture("toolserver");
    EXPECT_FALSE(list.startLogging(full));
    EXPECT_FALSE(list.isLogging());
    EXPECT_NE(std::string::npos, capture.text().find("error writing log file name: /dev/full")) << capture.text();
    list.doLog();
}

// The bounds come from the same clock: std::time reads the system's coarse
// clock, which may still show the last second for a few milliseconds after
// the precise one has passed into the next.
TEST(ToolLogClock, GivesTheWallClockTime)
{
    const auto wallSeconds = [] {
        timespec clock{};
        clock_gettime(CLOCK_REALTIME, &clock);
        return clock.tv_sec;
    };
    const std::time_t before = wallSeconds();
    ToolLogClock::Zone zone;
    // Taken between the two bounds, so a second that ends during the test is accepted: with bounds
    // 100 and 101, both values pass.
    const ToolLogClock::Time now = ToolLogClock::now(zone);
    const std::time_t after = wallSeconds();
    EXPECT_LE(before, now.seconds);
    EXPECT_GE(after, now.seconds);
    EXPECT_GE(now.microseconds, 0);
    EXPECT_LT(now.microseconds, 1000000);
}
