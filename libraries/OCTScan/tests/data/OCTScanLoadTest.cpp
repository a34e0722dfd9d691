// Decoding a scan through the decoder registry.

#include "data/BScanCircular.h"
#include "data/BScanLine.h"
#include "data/OCTScan.h"

#include "Base/Exception.h"
#include "ExceptionText.h"
#include "ScriptedDecoder.h"

#include <gtest/gtest.h>

using krv::test::messageOf;
using krv::test::ScriptedDecoder;
using Point = krv::Vector2<double>;

namespace {

// Scans here are decoded by ScriptedDecoder instead of from real files. The script is reached
// through a static accessor and is not a member of the fixture, so a test fills it before it
// loads. The scan member is created anew for each test.
class OCTScanLoadTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The scheme "octtest" in the scan's URI can be resolved only once the scripted decoder is
        // registered, so this comes before any load.
        ScriptedDecoder::registerOnce();
        scan->setUri("OCTScanURI", krv::URI("file++octtest:/exports/E1/scan.xml?seriesId=7"));
        scan->setUri("SliceImage0", krv::URI("file++dummy:/exports/E1/b0.png"));
    }

    static krv::test::ScriptedDecode& script() { return ScriptedDecoder::script(); }

    // Calls doBinLoad directly, so the failure is that of the decoding step itself and does not
    // depend on whether the scan counts as loaded.
    std::string loadFailure() const
    {
        return messageOf<krv::Exception>([this] { scan->doBinLoad(); });
    }

    OCTScanPtr scan{new OCTScan};
};

const std::string loadPrefix = "OCTScan/src/data/OCTScan.cpp::OCTScan::doBinLoad: ";

} // namespace

TEST_F(OCTScanLoadTest, VolumeGivesLineBScans)
{
    // Three B-scans of 16 A-scans and 8 rows. The first A-scan lies at (1, 2), neighbouring
    // A-scans are (0.01, 0) apart and neighbouring B-scans (0, 0.05).
    script() = krv::test::volumeScript(3, 16, 8, {1, 2}, {0.01, 0}, {0, 0.05});
    script().metaInfo = {{"Patient Id", "P1"}};
    script().localizerImage = krv::test::makeGreyImage(20, 20);
    script().localizerSpacing = {0.03, 0.03};
    EXPECT_FALSE(scan->isLoaded());
    scan->ensureLoaded();
    ASSERT_TRUE(scan->isLoaded());
    ASSERT_EQ(scan->getNrOfBScans(), 3u);
    for (unsigned int i = 0; i < 3; ++i) {
        EXPECT_NE(qSharedPointerDynamicCast<krv::oct::BScanLine>(scan->getBScan(i)), nullptr);
        EXPECT_EQ(scan->getBScan(i)->getMetaInfo().value("Id").toUInt(), i);
    }
    // B-scan 2 starts two B-scan steps from the origin: 2 + 2 * 0.05 = 2.1, with x unchanged at 1.
    EXPECT_EQ(scan->getBScan(2)->getAScanPosition(0), Point(1, 2.1));
    EXPECT_EQ(scan->getScanPattern()->name(), "Volume");
    EXPECT_EQ(scan->getAnatomicalTarget()->name(), "OD");
    EXPECT_EQ(scan->getMetaInfo().value("Patient Id").toString(), "P1");
    ASSERT_FALSE(scan->getLocalizer().isNull());
    EXPECT_EQ(scan->getLocalizer()->getSpacing(), Point(0.03, 0.03));
    EXPECT_EQ(scan->getBScanImages().at(1), scan->getBScan(1)->getImage());
    EXPECT_EQ(scan->getBScanImagesConst().size(), 3);
    // The first factor scales the columns: 16 * 0.5 = 8.
    EXPECT_EQ(scan->getBScanImagesCoarse(0.5, 0.25).at(0)->getColumns(), 8);
    // The decoder sees every URI, the export's XML first.
    ASSERT_EQ(ScriptedDecoder::lastUris().size(), 2u);
    EXPECT_EQ(ScriptedDecoder::lastUris().front().codecScheme(), "octtest");
}

TEST_F(OCTScanLoadTest, CircleGivesCircularBScans)
{
    // The script starts as a single line of four A-scans. The pattern name and the positions are
    // then replaced, with four points on the unit circle for the four image columns.
    script() = krv::test::volumeScript(1, 4, 8, {0, 0}, {1, 0}, {0, 0});
    script().scanPattern = "Circular BScan";
    script().positions = {{{0, -1}, {-1, 0}, {0, 1}, {1, 0}}};
    script().anatomicalTarget = "OS";
    scan->ensureLoaded();
    ASSERT_EQ(scan->getNrOfBScans(), 1u);
    EXPECT_NE(qSharedPointerDynamicCast<krv::oct::BScanCircular>(scan->getBScan(0)), nullptr);
    EXPECT_EQ(scan->getAnatomicalTarget()->name(), "OS");
    // This script was given no localizer image, and a scan without one still loads.
    EXPECT_TRUE(scan->getLocalizer().isNull());
}

TEST_F(OCTScanLoadTest, UnknownPatternIsRefused)
{
    // A pattern name the scan does not know is reported as "Unknown", not by the scripted text
    // "Fast Volume".
    script() = krv::test::volumeScript(2, 4, 4, {0, 0}, {1, 0}, {0, 1});
    script().scanPattern = "Fast Volume";
    EXPECT_EQ(messageOf<krv::NotImplemented>([this] { scan->ensureLoaded(); }),
              loadPrefix + "OCT of type Unknown is not supported");
    EXPECT_FALSE(scan->isLoaded());
    EXPECT_EQ(scan->getNrOfBScans(), 0u);

    // Without B-scans there is nothing the pattern would have to build.
    script().images.clear();
    // Images, positions and resolutions are emptied together, so that the lists still agree in
    // length. The unknown pattern name stays in the script.
    script().positions.clear();
    script().axialResolutions.clear();
    scan->ensureLoaded();
    EXPECT_TRUE(scan->isLoaded());
    EXPECT_EQ(scan->getScanPattern()->name(), "Unknown");
}

TEST_F(OCTScanLoadTest, LoadFailuresNameTheirReason)
{
    // Three causes are told apart here: no URI at all, a scheme that yields no usable decoder, and
    // a decoder that reports failure.
    OCTScanPtr bare(new OCTScan);
    EXPECT_EQ(messageOf<krv::Assertion>([&] { bare->doBinLoad(); }), loadPrefix + "no URI set!");

    OCTScanPtr xml(new OCTScan);
    xml->setUri("OCTScanURI", krv::URI("file++xml:/exports/E1/scan.xml"));
    EXPECT_EQ(messageOf<krv::Assertion>([&] { xml->doBinLoad(); }), loadPrefix + "Could not get a decent decoder.");

    script().succeeds = false;
    // The message lists the scan's own URI only; the image URI that SetUp also set does not appear
    // in it.
    EXPECT_EQ(loadFailure(), loadPrefix + "Could not decode OCT with URIs file++octtest:/exports/E1/scan.xml?seriesId=7");
    EXPECT_FALSE(scan->isLoaded());
}

TEST_F(OCTScanLoadTest, BScansOfDifferentShapeAreRefused)
{
    // Every case is checked against this script, which loads. Its 3 B-scans of 16 A-scans are also
    // what a scan must still hold after a refused reload.
    const krv::test::ScriptedDecode good = krv::test::volumeScript(3, 16, 8, {0, 0}, {0.01, 0}, {0, 0.05});
    struct Case
    {
        const char* what;
        krv::test::ScriptedDecode script;
        // Searched for as a part of the whole message, because the text comes with differing
        // prefixes: a null image is refused by the constructor of BScan, not by doBinLoad.
        std::string message;
    };
    std::vector<Case> cases;
    Case fewerAScans{"fewer A-scans", good, "BScan 2 has 15 AScans and 8 rows, but BScan 0 has 16 AScans and 8 rows."};
    fewerAScans.script.images[2] = krv::test::makeGreyImage(15, 8);
    // The position goes along with the image column, so that B-scan 2 agrees with itself (15 and
    // 15) and differs only from B-scan 0.
    fewerAScans.script.positions[2].removeLast();
    cases.push_back(fewerAScans);
    Case moreRows{"more rows", good, "BScan 1 has 16 AScans and 9 rows, but BScan 0 has 16 AScans and 8 rows."};
    moreRows.script.images[1] = krv::test::makeGreyImage(16, 9);
    cases.push_back(moreRows);
    Case oneAScan{"one A-scan", krv::test::volumeScript(2, 1, 8, {0, 0}, {0.01, 0}, {0, 0.05}),
                  "BScan 0 has fewer than two AScans."};
    cases.push_back(oneAScan);
    // Same data under the other pattern: the minimum of two A-scans holds for circles as well as
    // for lines.
    Case oneAScanCircle = oneAScan;
    oneAScanCircle.what = "circle of one A-scan";
    oneAScanCircle.script.scanPattern = "Circular BScan";
    cases.push_back(oneAScanCircle);
    Case missingImage{"missing image", good, "OCTScan/src/data/BScan.cpp::krv::oct::BScan::BScan: Image data is null."};
    missingImage.script.images[1].reset();
    cases.push_back(missingImage);

    for (const Case& c : cases) {
        // A scan loaded before keeps what it had.
        script() = good;
        OCTScanPtr loaded(new OCTScan);
        loaded->setUri("OCTScanURI", krv::URI("file++octtest:/a.xml?seriesId=1"));
        loaded->doBinLoad();
        script() = c.script;
        // ensureLoaded would do nothing on a scan that is already loaded, so the second decoding
        // has to be asked for through doBinLoad.
        const std::string message = messageOf<krv::Assertion>([&] { loaded->doBinLoad(); });
        EXPECT_NE(message.find(c.message), std::string::npos) << c.what << ": " << message;
        // The counts are those of the good script. A load that replaced the B-scans before
        // checking all of them would show here, for example as 2 B-scans in the cases with one
        // A-scan.
        EXPECT_EQ(loaded->getNrOfBScans(), 3u) << c.what;
        EXPECT_EQ(loaded->getBScan(0)->getNrOfAScans(), 16u) << c.what;

        // The same script on a scan that never held anything: the refusal must leave it empty and
        // unloaded, not partly filled.
        OCTScanPtr fresh(new OCTScan);
        fresh->setUri("OCTScanURI", krv::URI("file++octtest:/a.xml?seriesId=1"));
        EXPECT_THROW(fresh->ensureLoaded(), krv::Assertion) << c.what;
        EXPECT_FALSE(fresh->isLoaded()) << c.what;
        EXPECT_EQ(fresh->getNrOfBScans(), 0u) << c.what;
    }
}

TEST_F(OCTScanLoadTest, LoadsOnlyOnce)
{
    script() = krv::test::volumeScript(2, 4, 4, {0, 0}, {1, 0}, {0, 1});
    // The decode count is not reset per test, so only its increase is compared.
    const int before = ScriptedDecoder::decodeCount();
    scan->ensureLoaded();
    scan->ensureLoaded();
    EXPECT_EQ(ScriptedDecoder::decodeCount(), before + 1);
    // With two B-scans the valid indices are 0 and 1, which makes 2 the first one out of bounds.
    EXPECT_EQ(messageOf<krv::Assertion>([this] { scan->getBScan(2); }),
              "OCTScan/src/data/OCTScan.cpp::OCTScan::getBScan: index out of bounds");
}

// A scan let go of after its work holds nothing decoded, and a later use
// decodes the export again; a B-scan someone still holds stays intact.
TEST_F(OCTScanLoadTest, ReleasedScanDropsItsBScansAndDecodesAgain)
{
    script() = krv::test::volumeScript(2, 4, 4, {0, 0}, {1, 0}, {0, 1});
    script().metaInfo = {{"Patient Id", "P1"}};
    script().localizerImage = krv::test::makeGreyImage(20, 20);
    scan->ensureLoaded();
    // A weak pointer does not keep its B-scan alive, so it turns null as soon as the scan lets go
    // of the last strong reference. B-scan 1 is held strongly for the contrast.
    const QWeakPointer<krv::oct::BScan> dropped = scan->getBScan(0);
    const QSharedPointer<krv::oct::BScan> kept = scan->getBScan(1);

    scan->releaseDecoded();
    EXPECT_FALSE(scan->isLoaded());
    EXPECT_TRUE(dropped.isNull());
    // Asking a released scan for its count does not decode it again; it answers 0 until
    // ensureLoaded is called.
    EXPECT_EQ(scan->getNrOfBScans(), 0u);
    EXPECT_TRUE(scan->getLocalizer().isNull());
    EXPECT_TRUE(scan->getMetaInfo().isEmpty());
    EXPECT_EQ(scan->getScanPattern()->name(), "Unknown");
    EXPECT_TRUE(scan->getAnatomicalTarget().isNull());
    ASSERT_FALSE(kept.isNull());
    EXPECT_EQ(kept->getImage()->getColumns(), 4);

    const int before = ScriptedDecoder::decodeCount();
    // No URI is set again before this call: releasing drops what was decoded but keeps where it
    // came from.
    scan->ensureLoaded();
    EXPECT_EQ(ScriptedDecoder::decodeCount(), before + 1);
    EXPECT_EQ(scan->getNrOfBScans(), 2u);
    EXPECT_EQ(scan->getScanPattern()->name(), "Volume");
    EXPECT_EQ(scan->getMetaInfo().value("Patient Id").toString(), "P1");
    EXPECT_FALSE(scan->getLocalizer().isNull());
}

TEST(OCTScanItemTest, IsAnItemOfItsOwnClass)
{
    // Created by class name through the Data factory, as an item would be when only its class is
    // known. The scan must answer to its own class and to its base class.
    OCTScanPtr scan(Data::createInstance("OCTScan"));
    ASSERT_FALSE(scan.isNull());
    EXPECT_TRUE(scan->isA(OCTScan::classId()));
    EXPECT_TRUE(scan->isA(Data::classId()));
    EXPECT_FALSE(scan->isA("Study"));
    EXPECT_EQ(scan->getClassId().toStdString(), "OCTScan");
    // A scan that was never loaded reports the same pattern and target as one that was released.
    EXPECT_EQ(scan->getScanPattern()->name(), "Unknown");
    EXPECT_TRUE(scan->getAnatomicalTarget().isNull());
    EXPECT_EQ(createOCTScanFactory(), 1);
}
