// Playing a tool log back: the replayed tools take the recorded poses, and
// the end of the file stops the replay or starts it over.
#include "SimulatedToollist.h"
#include "TSLib/ReplayTL.h"
#include "TSLib/Tool.h"

#include "LogCapture.h"
#include "ToolLogFiles.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

// The pose of one tool and the position of its marker 0, as they stood when a frame was recorded
// or replayed.
struct Sample
{
    Matrix3x3 rotation;
    Vector3d translation;
    Vector3d marker;
};

using Samples = std::vector<std::vector<Sample>>; // per frame, per tool in slot order

class ToolReplay : public ::testing::Test
{
protected:
    krv::test::LogFolder m_folder;
    std::string m_file = m_folder.file("tools.log");

    // Records `frames` frames of a camera with tools in slots 0 and 2.
    Samples recordFrames(int frames, SimulatedToollist& list)
    {
        Samples samples;
        EXPECT_TRUE(list.startLogging(m_file));
        for (int i = 0; i < frames; ++i) {
            list.advance();
            // Taken after advance() and before doLog(), so it holds the same state that the tick
            // writes. samples[0] therefore belongs to the first position record.
            samples.push_back(current(list));
            list.doLog();
        }
        list.stopLogging();
        return samples;
    }

    // Empty slots are left out, so an index counts occupied slots: tools in slots 0 and 2 become
    // entries 0 and 1. Which slot a tool sits in has to be checked separately.
    static std::vector<Sample> current(const Toollist& list)
    {
        std::vector<Sample> frame;
        for (const std::shared_ptr<Tool>& tool : list.shareTools()) {
            if (!tool)
                continue;
            Sample sample;
            tool->getTransform(sample.rotation, sample.translation);
            tool->getRealMarkerPosition(0, sample.marker);
            frame.push_back(sample);
        }
        return frame;
    }

    // Recorded and replayed values agree to single precision.
    static void expectSample(const std::vector<Sample>& expected, const Toollist& replay)
    {
        const std::vector<Sample> actual = current(replay);
        // Guards the indexing below. A failure leaves only this helper, and the calling test goes
        // on.
        ASSERT_EQ(expected.size(), actual.size());
        for (std::size_t i = 0; i < expected.size(); ++i) {
            // The log holds four-byte floats, so the expected doubles are rounded to float first.
            // After that the comparison can be exact: a recorded 0.1 must come back as the double
            // value of 0.1f.
            for (int r = 0; r < 3; ++r) {
                for (int c = 0; c < 3; ++c)
                    EXPECT_EQ(static_cast<float>(expected[i].rotation[r][c]), actual[i].rotation[r][c]);
                EXPECT_EQ(static_cast<float>(expected[i].translation[r]), actual[i].translation[r]);
                EXPECT_EQ(static_cast<float>(expected[i].marker[r]), actual[i].marker[r]);
            }
        }
    }
};

} // namespace

TEST_F(ToolReplay, ReproducesTheRecordedToolsAndPosesThenStops)
{
    SimulatedToollist camera(3, 1);
    camera.toolArrives(0, "Pointer", 4);
    camera.toolArrives(2, "Reference", 5);
    camera.getTool(0u)->setMax3D(0.5f);
    // Setting index 1 also makes room for index 0, which is why the replayed tool is expected to
    // have two normal vectors.
    camera.getTool(0u)->setNormalVector(1, Vector3d(0, 0, 1));
    const Samples samples = recordFrames(4, camera);

    ReplayTL replay(m_file, false);
    // Starting already builds the tools and applies the first sample, so samples[0] is compared
    // below before any doReplay().
    ASSERT_TRUE(replay.startReplay());
    ASSERT_EQ(3u, replay.getMaxNumberOfTools());
    EXPECT_EQ(nullptr, replay.getTool(1u));
    const Tool* pointer = replay.getTool(0u);
    ASSERT_NE(nullptr, pointer);
    EXPECT_EQ("Pointer", pointer->getName());
    EXPECT_EQ(4u, pointer->getNumberOfRealMarkers());
    EXPECT_EQ(0.5f, pointer->getMax3D());
    EXPECT_EQ(2u, pointer->getNumberOfNormalVectors());
    EXPECT_EQ("Reference", replay.getTool(2u)->getName());
    EXPECT_EQ(0, replay.getStatus());
    expectSample(samples[0], replay);

    // With four samples, three ticks show samples 1 to 3. The tick after this loop is the one that
    // meets the end of the log and stops.
    for (std::size_t frame = 1; frame < samples.size(); ++frame) {
        replay.doReplay();
        expectSample(samples[frame], replay);
    }

    krv::test::LogCapture capture("toolserver");
    replay.doReplay();
    EXPECT_FALSE(replay.isReplaying());
    EXPECT_NE(std::string::npos, capture.text().find("Replay log stream - done.")) << capture.text();

    // A stopped replay can start again from the beginning.
    ASSERT_TRUE(replay.startReplay());
    expectSample(samples[0], replay);
}

TEST_F(ToolReplay, AutoRepeatGoesOnWithTheFirstSampleAndKeepsTheTools)
{
    SimulatedToollist camera(2, 1);
    camera.toolArrives(0, "Pointer", 4);
    const Samples samples = recordFrames(3, camera);

    ReplayTL replay(m_file, true);
    ASSERT_TRUE(replay.startReplay());
    // Holding a shared pointer keeps the tool alive, so a rebuilt tool could not get the same
    // address and pass the comparison at the end by chance.
    const std::shared_ptr<Tool> tool = replay.shareTool(0u);
    replay.doReplay();
    replay.doReplay();
    expectSample(samples[2], replay);

    krv::test::LogCapture capture("toolserver");
    // Meeting the end takes a tick of its own: this call rewinds, the next one shows samples[0]
    // and the one after that samples[1].
    replay.doReplay(); // the end: back to the first sample
    EXPECT_TRUE(replay.isReplaying());
    EXPECT_NE(std::string::npos, capture.text().find("Replay log stream from the beginning.")) << capture.text();
    replay.doReplay();
    expectSample(samples[0], replay);
    replay.doReplay();
    expectSample(samples[1], replay);
    EXPECT_EQ(tool, replay.shareTool(0u)) << "the tools are not rebuilt";
}

TEST_F(ToolReplay, LaterToolListReplacesTheToolsInTheSameTick)
{
    SimulatedToollist camera(2, 1);
    camera.toolArrives(0, "Pointer", 4);
    ASSERT_TRUE(camera.startLogging(m_file));
    camera.advance();
    const std::vector<Sample> first = current(camera);
    camera.doLog();
    camera.toolArrives(1, "Drill", 3);
    camera.advance();
    const std::vector<Sample> second = current(camera);
    camera.doLog();
    camera.stopLogging();

    ReplayTL replay(m_file, true);
    ASSERT_TRUE(replay.startReplay());
    EXPECT_EQ(nullptr, replay.getTool(1u));
    // A single tick reads both the second tool list and the position record behind it, so the new
    // tool and its pose appear together.
    replay.doReplay();
    ASSERT_NE(nullptr, replay.getTool(1u));
    EXPECT_EQ("Drill", replay.getTool(1u)->getName());
    expectSample(second, replay);

    // Starting over, the first samples belong to the first tool list again.
    replay.doReplay();
    // The first of these two ticks meets the end and the second shows the first sample. Slot 1
    // must be empty again, or the first record would be read with the tools of the second list.
    replay.doReplay();
    EXPECT_EQ(nullptr, replay.getTool(1u));
    expectSample(first, replay);
}

// The camera's tools changed after the recording began and before its first
// sample, so that a second tool list follows the first one: the replay
// starts with the tools of the last one, and starts over with them.
TEST_F(ToolReplay, ToolsChangedBeforeTheFirstSampleAreReplayedFromTheLastToolList)
{
    SimulatedToollist camera(2, 1);
    camera.toolArrives(0, "Pointer", 4);
    ASSERT_TRUE(camera.startLogging(m_file));
    // The log now holds a list with one tool, a list with two and then one position record of 9 +
    // 96 + 84 bytes. Only the second list matches the size of that record.
    camera.toolArrives(1, "Drill", 3);
    camera.advance();
    const std::vector<Sample> first = current(camera);
    camera.doLog();
    camera.stopLogging();

    ReplayTL replay(m_file, true);
    ASSERT_TRUE(replay.startReplay());
    ASSERT_NE(nullptr, replay.getTool(1u));
    EXPECT_EQ("Drill", replay.getTool(1u)->getName());
    expectSample(first, replay);
    // As the log has a single sample, the first tick rewinds and the second shows that sample
    // again, still with both tools.
    replay.doReplay();
    replay.doReplay();
    ASSERT_NE(nullptr, replay.getTool(1u));
    expectSample(first, replay);
}

// A replay needs a tool list with at least one tool and a position record after it. Each case
// takes away one of these, or both, and must fail with a message that names the file.
TEST_F(ToolReplay, StartFailsWithoutACompleteSample)
{
    struct Case
    {
        const char* what;
        int tools; // tools in the recorded list
        int frames;
        bool truncateToHeader;
        const char* message;
    };
    const Case cases[] = {
        {"only the header", 1, 1, true, "Replay error: not enough valid data frames found in  "},
        {"only empty slots", 0, 1, false, "Replay error: not enough valid data frames found in  "},
        {"no position record", 1, 0, false, "Replay error: not enough valid data frames found in  "},
    };
    for (const Case& c : cases) {
        SimulatedToollist camera(2, 1);
        if (c.tools > 0)
            camera.toolArrives(0, "Pointer", 4);
        recordFrames(c.frames, camera);
        if (c.truncateToHeader) {
            krv::test::Bytes bytes = krv::test::readBytes(m_file);
            // Keeps just the 46 header bytes, cutting off the tool list and the sample recorded
            // behind them.
            bytes.resize(46);
            krv::test::writeBytes(m_file, bytes);
        }
        ReplayTL replay(m_file, false);
        krv::test::LogCapture capture("toolserver");
        EXPECT_FALSE(replay.startReplay()) << c.what;
        EXPECT_FALSE(replay.isReplaying()) << c.what;
        EXPECT_NE(std::string::npos, capture.text().find(c.message + m_file)) << c.what << ": " << capture.text();
    }
}

TEST_F(ToolReplay, OneReplayAtATimeAndAMissingFileIsRefused)
{
    SimulatedToollist camera(1, 1);
    camera.toolArrives(0, "Pointer", 4);
    recordFrames(2, camera);

    ReplayTL replay(m_file, false);
    ASSERT_TRUE(replay.startReplay());
    {
        krv::test::LogCapture capture("toolserver");
        EXPECT_FALSE(replay.startReplay());
        EXPECT_NE(std::string::npos, capture.text().find("Replay is already running.")) << capture.text();
    }
    // The refused second start must leave the running replay as it was.
    EXPECT_TRUE(replay.isReplaying());

    // The folder belongs to this test alone and nothing writes this name, so the open has to fail.
    ReplayTL missing(m_folder.file("missing.log"), false);
    krv::test::LogCapture capture("toolserver");
    EXPECT_FALSE(missing.startReplay());
    EXPECT_NE(std::string::npos, capture.text().find("Error openening replay file name: ")) << capture.text();
}

TEST_F(ToolReplay, CannotMakeToolsAndAcceptsEveryRequest)
{
    // Nothing has been recorded in this test, so m_file does not exist. The constructor and the
    // requests below have to work without it.
    ReplayTL replay(m_file, false);
    EXPECT_EQ(nullptr, replay.createTool(1, 0, "Pointer", "owner", 1, 0, 0, {}, {}, 0, true));
    EXPECT_TRUE(replay.initTool(0, nullptr));
    EXPECT_TRUE(replay.updateCalibration(nullptr));
    int number = 5;
    bool state = true;
    // The request changes nothing: both variables must keep the values set above.
    replay.requestSwitch(number, state);
    EXPECT_EQ(5, number);
    EXPECT_TRUE(state);
    // Before a log is read there is one slot; a started replay takes the number from the recorded
    // tool list, such as 3 in the first test.
    EXPECT_EQ(1u, replay.getMaxNumberOfTools());
}
