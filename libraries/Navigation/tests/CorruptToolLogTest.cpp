// Damaged tool logs are refused, or end the replay, without reading outside
// what the file holds.
#include "SimulatedToollist.h"
#include "TSLib/ReplayTL.h"
#include "TSLib/Tool.h"

#include "LogCapture.h"
#include "ToolLogFiles.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <memory>

using krv::test::Bytes;

namespace {

// The layout of the recording below: header, a tool-list record of two
// slots (a tool of four markers, then an empty slot), three position records.
constexpr std::size_t headerSize = 46;
constexpr std::size_t toolList = headerSize;
// The count follows the one-byte tag of the record.
constexpr std::size_t slotCount = toolList + 1;
// The tool's block starts 9 bytes into the record, at offset 55 of the file.
constexpr std::size_t block = toolList + 9;
// After the 972 bytes of the tool come 4 for the empty slot, so the first sample starts at 55 +
// 972 + 4 = 1031.
constexpr std::size_t firstPosition = block + 972 + 4;
// Nine bytes of tag and time stamp are followed by 96 bytes of data, 105 in all; the second sample
// thus starts at 1136.
constexpr std::size_t positionSize = 9 + 8 * 12;
constexpr std::size_t secondPosition = firstPosition + positionSize;

// Gives each test its own folder and log file. The tests overwrite that file with damaged copies,
// so they keep the valid bytes in memory.
class CorruptToolLog : public ::testing::Test
{
protected:
    krv::test::LogFolder m_folder;
    std::string m_file = m_folder.file("tools.log");

    // Records three samples, moving the camera before each, so the first sample holds step 1.
    // Logging is stopped before the file is read back. The size check, 1136 + 2 * 105 = 1346
    // bytes, ties the offsets above to the format actually written: if the format changes, it
    // fails here first.
    Bytes recording()
    {
        SimulatedToollist camera(2, 1);
        camera.toolArrives(0, "Pointer", 4);
        EXPECT_TRUE(camera.startLogging(m_file));
        for (int i = 0; i < 3; ++i) {
            camera.advance();
            camera.doLog();
        }
        camera.stopLogging();
        Bytes bytes = krv::test::readBytes(m_file);
        EXPECT_EQ(secondPosition + 2 * positionSize, bytes.size());
        return bytes;
    }
};

// One way to spoil a recording: the text names the case in a failure message, and the function
// edits a copy of the bytes in place.
struct Damage
{
    const char* what;
    std::function<void(Bytes&)> apply;
};

// Overwrites bytes and does not extend the buffer, so offset + count must lie within it.
void fill(Bytes& bytes, std::size_t offset, std::size_t count, unsigned char value)
{
    std::fill_n(bytes.begin() + static_cast<std::ptrdiff_t>(offset), count, value);
}

} // namespace

TEST_F(CorruptToolLog, DamagedStartIsRefused)
{
    // The three counts lie at 68, 456 and 844 in the block, each followed by room for its entries
    // of 12 bytes: 68 + 4 + 32 * 12 = 456 and 456 + 4 + 32 * 12 = 844. The cases with 33 and 9 are
    // therefore one above the limits of 32 and 8. Name and label are 32 bytes each, and filling
    // one completely leaves no terminating zero.
    const Damage damages[] = {
        {"33 real markers", [](Bytes& b) { krv::test::putBE32At(b, block + 68, 33); }},
        {"negative real markers", [](Bytes& b) { krv::test::putBE32At(b, block + 68, 0xFFFFFFFFu); }},
        {"33 normal vectors", [](Bytes& b) { krv::test::putBE32At(b, block + 456, 33); }},
        {"negative normal vectors", [](Bytes& b) { krv::test::putBE32At(b, block + 456, 0x80000000u); }},
        {"9 imaginary markers", [](Bytes& b) { krv::test::putBE32At(b, block + 844, 9); }},
        {"unterminated name", [](Bytes& b) { fill(b, block, 32, 'N'); }},
        {"unterminated label", [](Bytes& b) { fill(b, block + 32, 32, 'L'); }},
        {"huge slot count", [](Bytes& b) { krv::test::putBE32At(b, slotCount, 0x7FFFFFFFu); }},
        {"largest slot count", [](Bytes& b) { krv::test::putBE32At(b, slotCount, 0xFFFFFFFFu); }},
        {"slot count beyond the file", [](Bytes& b) { krv::test::putBE32At(b, slotCount, 300); }},
        {"bad first tag", [](Bytes& b) { b[toolList] = 'X'; }},
        {"bad tag of the first sample", [](Bytes& b) { b[firstPosition] = 'Q'; }},
        {"header of 45 bytes", [](Bytes& b) { b.resize(45); }},
        {"header without its terminator", [](Bytes& b) { b[45] = '!'; }},
        {"other header text", [](Bytes& b) { b[0] = 't'; }},
        {"cut in the slot count", [](Bytes& b) { b.resize(slotCount + 2); }},
        {"cut in the tool block", [](Bytes& b) { b.resize(block + 500); }},
        {"cut before the empty slot", [](Bytes& b) { b.resize(block + 972 + 2); }},
        {"cut in the first sample", [](Bytes& b) { b.resize(firstPosition + 50); }},
        {"cut in the first time stamp", [](Bytes& b) { b.resize(firstPosition + 5); }},
        {"empty file", [](Bytes& b) { b.clear(); }},
    };
    const Bytes valid = recording();
    for (const Damage& damage : damages) {
        Bytes bytes = valid;
        damage.apply(bytes);
        krv::test::writeBytes(m_file, bytes);
        ReplayTL replay(m_file, true);
        krv::test::LogCapture capture("toolserver");
        // Starting already reads the first sample, which is why damage there is refused here and
        // not at the first doReplay().
        EXPECT_FALSE(replay.startReplay()) << damage.what;
        EXPECT_FALSE(replay.isReplaying()) << damage.what;
        EXPECT_NE(std::string::npos, capture.text().find("Replay error: ")) << damage.what << ": " << capture.text();
    }
}

TEST_F(CorruptToolLog, DamageLaterInTheFileEndsTheReplay)
{
    // These cases leave the tool list and the first sample whole, so the replay starts and meets
    // the damage at the second sample.
    const Damage damages[] = {
        {"bad tag", [](Bytes& b) { b[secondPosition] = 'Q'; }},
        {"end of file tag", [](Bytes& b) { b[secondPosition] = 0xFF; }},
        {"cut in the time stamp", [](Bytes& b) { b.resize(secondPosition + 4); }},
        {"cut in the sample", [](Bytes& b) { b.resize(secondPosition + 9 + 20); }},
    };
    const Bytes valid = recording();
    for (const Damage& damage : damages) {
        Bytes bytes = valid;
        damage.apply(bytes);
        krv::test::writeBytes(m_file, bytes);
        // Replaying without repetition, the damaged record ends the replay instead of sending it
        // back to the first sample. The tools stay in the list afterwards.
        ReplayTL replay(m_file, false);
        ASSERT_TRUE(replay.startReplay()) << damage.what;
        replay.doReplay();
        EXPECT_FALSE(replay.isReplaying()) << damage.what;
        EXPECT_NE(nullptr, replay.getTool(0u)) << damage.what;
    }
}

TEST_F(CorruptToolLog, DamagedLaterToolListKeepsTheToolsTheSamplesBelongTo)
{
    const Bytes valid = recording();
    // A second tool-list record, copied from the first, whose count is
    // damaged, between the first and the second sample.
    Bytes bytes(valid.begin(), valid.begin() + secondPosition);
    // The copy runs from the tag to the end of the empty slot, 1031 - 46 = 985 bytes.
    Bytes second(valid.begin() + toolList, valid.begin() + firstPosition);
    // The copy starts at its tag, so the offset is counted from there: 9 + 68 = 77. A count of 40
    // is above the limit of 32.
    krv::test::putBE32At(second, block - toolList + 68, 40);
    bytes.insert(bytes.end(), second.begin(), second.end());
    bytes.insert(bytes.end(), valid.begin() + secondPosition, valid.end());
    krv::test::writeBytes(m_file, bytes);

    ReplayTL replay(m_file, true);
    ASSERT_TRUE(replay.startReplay());
    // Holding the tool keeps its address from being reused, so the comparison below proves that
    // the list still has the same object.
    const std::shared_ptr<Tool> tool = replay.shareTool(0u);
    replay.doReplay(); // the damaged record: back to the first sample
    EXPECT_TRUE(replay.isReplaying());
    EXPECT_EQ(tool, replay.shareTool(0u));
    replay.doReplay();
    Matrix3x3 R;
    Vector3d t;
    EXPECT_EQ(1, tool->getTransform(R, t));
    // The log holds single precision, so the expected value is narrowed to float before the exact
    // comparison. It belongs to step 1, the first sample.
    EXPECT_EQ(static_cast<float>(SimulatedToollist::translationAt(0, 1).x()), t.x());
}

TEST_F(CorruptToolLog, ToolReadFromAShortOrDamagedBlockHasStatusMinusEight)
{
    const Bytes valid = recording();
    struct Case
    {
        const char* what;
        std::size_t size;
        std::size_t countOffset;
        std::uint32_t count;
        const char* message;
    };
    // A count of 0 leaves the block unchanged. The first case offers 900 of the 972 bytes; the
    // second is complete but has one imaginary marker too many.
    const Case cases[] = {
        {"short block", 900, 0, 0, "could not read enough bytes from logstream handle"},
        {"imaginary markers above 8", 972, 844, 9, "ERROR during creation of the tool in replay mode"},
    };
    for (const Case& c : cases) {
        Bytes bytes(valid.begin() + block, valid.begin() + block + c.size);
        if (c.count)
            krv::test::putBE32At(bytes, c.countOffset, c.count);
        krv::test::writeBytes(m_file, bytes);
        // The file holds just the block, without header or record tag, since the constructor reads
        // from the stream's current position.
        std::unique_ptr<std::FILE, int (*)(std::FILE*)> stream(std::fopen(m_file.c_str(), "rb"), &std::fclose);
        // The constructor reports its failure in the log, so the capture comes first. Both cases
        // end in the same status, and only the message tells them apart.
        krv::test::LogCapture capture("toolserver");
        Tool tool(stream.get(), 1);
        EXPECT_EQ(-8, tool.getStatus()) << c.what;
        EXPECT_NE(std::string::npos, capture.text().find(c.message)) << c.what << ": " << capture.text();
    }
}
