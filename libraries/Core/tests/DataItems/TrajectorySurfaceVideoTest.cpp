// The small items: trajectory, surface and video reference.

#include "DataItems/SurfaceData.h"
#include "DataItems/TrajectoryData.h"
#include "DataItems/krvVideoData.h"

#include "../IO/codec/StubCodecs.h"
#include "Base/Exception.h"
#include "EventLog.h"
#include "IO/CodecManager.h"
#include "LogCapture.h"
#include "StoredItems.h"

#include <QUrl>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <map>
#include <string>
#include <vector>

using krv::test::EventLog;
using krv::test::LogCapture;
using testing::HasSubstr;

namespace {

// Saves the trajectory and returns its attributes without three flags that these tests do not
// compare. The temporary tree lives until the end of the statement, long enough for the attributes
// to be copied out of its node.
std::map<std::string, std::string> trajectoryAttributesOf(const TrajectoryData& trajectory)
{
    std::map<std::string, std::string> attributes =
        krv::test::ownAttributesOf(krv::test::itemNode(krv::test::savedTree(trajectory)));
    for (const char* trackable : {"RegistrationFlag", "DataToPatientTransFlag", "ReferenceNameFlag"})
        attributes.erase(trackable);
    return attributes;
}

// Counts the surface decoders made, under the scheme "surf".
class CountingSurfaceDecoder : public krv::test::StubDecoder<SurfaceDecoder>
{
public:
    CountingSurfaceDecoder() { ++made; }
    static int made;
};

int CountingSurfaceDecoder::made = 0;

} // namespace

// Tries each way to be incomplete and both sides of the smallest allowed distance, on the
// trajectory itself and on a copy.
TEST(TrajectoryData, ATrajectoryIsValidWithAllThreeValuesAndItsEndsApart)
{
    struct Case
    {
        const char* what;
        std::function<void(TrajectoryData&)> set;
        bool valid;
    };
    const auto all = [](const Vector3d& start, const Vector3d& end) {
        // Start and end are captured by value because the returned function runs later, when the
        // references passed to the outer one may be gone.
        return [start, end](TrajectoryData& trajectory) {
            trajectory.setStartPoint(start);
            trajectory.setEndPoint(end);
            trajectory.setDiameter(2.5);
        };
    };
    // Squared length 9.999999998e-7: below 1e-6, above its single-precision value.
    const double nearlyMinimal = 9.999999999e-4;
    // The limit applies to the squared distance. Ends 0.01 apart give 1e-4 and pass; ends 9.99e-4
    // apart give about 9.98e-7 and fail.
    const std::vector<Case> cases{
        {"nothing set", [](TrajectoryData&) {}, false},
        {"ends equal", all(Vector3d(1, 1, 1), Vector3d(1, 1, 1)), false},
        {"ends 0.01 apart", all(Vector3d(1, 1, 1), Vector3d(1.01, 1, 1)), true},
        {"ends at the single-precision bound", all(Vector3d(0, 0, 0), Vector3d(nearlyMinimal, 0, 0)), true},
        {"ends below it", all(Vector3d(0, 0, 0), Vector3d(9.99e-4, 0, 0)), false},
        {"no diameter",
         [](TrajectoryData& trajectory) {
             trajectory.setStartPoint(Vector3d(0, 0, 0));
             trajectory.setEndPoint(Vector3d(5, 0, 0));
         },
         false},
        {"start dropped",
         [&all](TrajectoryData& trajectory) {
             all(Vector3d(0, 0, 0), Vector3d(5, 0, 0))(trajectory);
             // Takes back the start point alone; the end and the diameter stay valid, as the
             // stored flags in the next test show.
             trajectory.setInvalid();
         },
         false},
    };
    for (const Case& test : cases) {
        TrajectoryData trajectory;
        test.set(trajectory);
        EXPECT_EQ(trajectory.isValid(), test.valid) << test.what;
        // A copy must carry over the validity of the values, not just the values.
        EXPECT_EQ(TrajectoryData(trajectory).isValid(), test.valid) << test.what << " (copy)";
    }
}

TEST(TrajectoryData, OnlyValidValuesAreStoredAndLoadedAndEachSetIsAnnounced)
{
    TrajectoryData trajectory;
    EventLog events;
    events.watch(trajectory, Data::CONTENT_CHANGED);
    trajectory.setStartPoint(Vector3d(1, 2, 3));
    trajectory.setEndPoint(Vector3d(4, 5, 6.5));
    trajectory.setDiameter(1.23456789);
    trajectory.setInvalid();
    // Three setters and setInvalid() announce one change each.
    EXPECT_EQ(events.take().size(), 4u);
    // The start point has a flag but no value, since it was made invalid. The diameter is written
    // with six significant digits, so 1.23456789 becomes 1.23457.
    EXPECT_EQ(trajectoryAttributesOf(trajectory), (std::map<std::string, std::string>{
                                                       {"m_startPointValid", "0"},
                                                       {"m_endPointValid", "1"},
                                                       {"m_diameterValid", "1"},
                                                       {"m_endPoint", "[4, 5, 6.5]"},
                                                       {"m_diameter", "1.23457"},
                                                   }));

    const DataPointer<TrajectoryData> loaded = krv::test::reloaded(trajectory);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->getEndPoint(), Vector3d(4, 5, 6.5));
    // An exact comparison works because the loaded number is read from the same short text as the
    // literal.
    EXPECT_EQ(loaded->getDiameter(), 1.23457);
    EXPECT_EQ(loaded->getStartPoint(), Vector3d()) << "an invalid value is neither stored nor read";
    EXPECT_FALSE(loaded->isValid());
    // Saving the loaded item gives the same attributes: the rounding happens once and does not add
    // up.
    EXPECT_EQ(trajectoryAttributesOf(*loaded), trajectoryAttributesOf(trajectory));
}

// Loads a node that lacks a value in two ways: with the flag saying so, which is fine, and with
// the flag promising a value, which is an error.
TEST(TrajectoryData, ALoadStopsAtTheFirstMissingAttributeAndReadsNoValueThatIsNotValid)
{
    TrajectoryData trajectory;
    trajectory.setStartPoint(Vector3d(1, 2, 3));
    trajectory.setEndPoint(Vector3d(4, 5, 6));
    const DataTree tree = krv::test::savedTree(trajectory);
    DataTreeNode* node = krv::test::itemNode(tree);
    EXPECT_FALSE(node->containsAttribute("m_diameter"));
    CaError error;
    // No diameter was set, so its flag is off and the load does not ask for the attribute.
    EXPECT_TRUE(krv::test::loadedItem<TrajectoryData>(node, error)) << error.toString();

    // The stored end point is gone.
    DataTree damaged;
    // Built by hand from the good node, leaving out m_endPoint while m_endPointValid still says 1.
    DataTreeNode* copy = krv::test::addItemNode(damaged.getRootNode(), "trajectory", "TrajectoryData");
    for (const char* key : {"RegistrationFlag", "DataToPatientTransFlag", "ReferenceNameFlag", "m_startPointValid",
                            "m_endPointValid", "m_diameterValid", "m_startPoint"})
        copy->insertAttribute(key, node->getAttribute(key));
    LogCapture errors("ERROR");
    EXPECT_FALSE(krv::test::loadedItem<TrajectoryData>(copy, error));
    EXPECT_EQ(error.getId(), DataTreeNode::ATTRIBUTE_NOT_FOUND);
    EXPECT_THAT(errors.text(), HasSubstr("m_endPoint"));
}

TEST(SurfaceData, ASurfaceIsDecodedOnceAndAFailedLookupIsTriedAgain)
{
    SurfaceData unknown;
    unknown.setUri("surface", krv::URI("file", "", "stl", "", "/data/skull.stl", "", ""));
    // The same error twice shows that the first failure is not taken for a finished load.
    for (int attempt = 0; attempt < 2; ++attempt)
        EXPECT_EQ(unknown.loadSurface().getId(), CodecManager::codecNotFoundError);

    // The extra parentheses keep the comma between the template arguments from splitting the
    // macro's argument.
    ASSERT_TRUE((krv::test::registerStub<CountingSurfaceDecoder, SurfaceDecoder>("surf")));
    // The counter is static and keeps its value between tests, so only the difference is compared.
    const int madeBefore = CountingSurfaceDecoder::made;
    SurfaceData known;
    known.setUri("surface", krv::URI("file", "", "surf", "", "/data/skull.surf", "", ""));
    EXPECT_EQ(known.loadSurface(), CaError::nullError);
    EXPECT_EQ(known.loadSurface(), CaError::nullError);
    // Two successful loads made one decoder, so the second load used the result of the first.
    EXPECT_EQ(CountingSurfaceDecoder::made - madeBefore, 1);
}

TEST(krvVideoData, TheUrlIsStoredAsTextAndARequiredAttribute)
{
    krvVideoData video;
    // The blank in the file name checks that the URL survives the way through text.
    const QUrl clip = QUrl::fromLocalFile("/data/videos/surgery 1.avi");
    video.setVideoPath(clip);
    const DataTree tree = krv::test::savedTree(video);
    DataTreeNode* node = krv::test::itemNode(tree);
    EXPECT_EQ(node->getAttribute("krvVideoPath"), clip.toString());
    const DataPointer<krvVideoData> loaded = krv::test::reloaded(video);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->getVideoPath(), clip);

    DataTree bare;
    DataTreeNode* withoutPath = krv::test::addItemNode(bare.getRootNode(), "video", "krvVideoData");
    CaError error;
    // Here a missing attribute is thrown as an exception, unlike the trajectory, whose load
    // returns it as an error.
    EXPECT_THROW(krv::test::loadedItem(withoutPath, error), krv::ParsingError);
}
