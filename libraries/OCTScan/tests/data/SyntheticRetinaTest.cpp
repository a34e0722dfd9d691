// The layered retina of the synthetic export: the truth it returns must be
// what the B-scans show, or every accuracy figure measured on it is wrong.

#include "SyntheticExport.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

using krv::test::ExportPattern;
using krv::test::ExportShape;
using krv::test::ExportTruth;
using krv::test::RetinaContrast;
using krv::test::RetinaKind;

namespace {

// Shape shared by the tests: 8 B-scans for a volume, 1 for a circle or a section. The druse
// position is set for every kind, and the drusen test reads its rows at exactly these indices,
// A-scan 30 of B-scan 2, so the two must change together.
ExportShape retinaShape(RetinaKind kind, ExportPattern pattern = ExportPattern::VolumeHorizontal,
                        RetinaContrast contrast = RetinaContrast::Hard)
{
    ExportShape shape;
    shape.retina.contrast = contrast;
    shape.pattern = pattern;
    shape.bScans = pattern == ExportPattern::VolumeHorizontal ? 8 : 1;
    shape.aScans = 128;
    shape.rows = 192;
    shape.lateralSpacing = 0.05;
    shape.bScanSpacing = 0.8;
    shape.origin = {0.5, 0.5};
    shape.circleRadius = 1.7;
    shape.retina.kind = kind;
    shape.retina.drusenAScan = 30;
    shape.retina.drusenBScan = 2;
    return shape;
}

// Writes each export into its own subfolder of a temporary folder that goes away with the fixture.
// A test that writes several exports has to give them different names, or a later one lands in the
// folder of an earlier one.
class SyntheticRetinaTest : public ::testing::Test
{
protected:
    ExportTruth write(const ExportShape& shape, const QString& name = "export")
    {
        const QString folder = m_root.path() + "/" + name;
        QDir().mkpath(folder);
        return krv::test::writeSyntheticExport(folder, shape);
    }

    // QImage gives a null image of size 0 x 0 when a file cannot be read, which the width and
    // height checks of the first test catch.
    static QImage image(const ExportTruth& truth, int bScan)
    {
        return QImage(truth.folder + "/" + truth.bScans.at(bScan).fileName);
    }

    // Takes the row first, as the layer rows are used in the tests, while QImage wants x (the
    // column) first.
    static int pixel(const QImage& image, int row, int column)
    {
        return qGray(image.pixel(column, row));
    }

private:
    QTemporaryDir m_root;
};

// Dark above bright: the intensity rises across the boundary.
bool risesAcross(const QString& id)
{
    // Every other id counts as a fall from bright to dark, so a new layer with a rising edge has
    // to be added here.
    return id == "ILM" || id == "ISe" || id == "IRPE";
}

} // namespace

TEST_F(SyntheticRetinaTest, BScansShowTheTruthInOrderWithTheExpectedPolarities)
{
    struct Case
    {
        const char* name;
        RetinaKind kind;
        ExportPattern pattern;
        RetinaContrast contrast;
    };
    // The polarities have to hold for both contrasts and for the single B-scan of a circle or
    // section as well as for volumes.
    const Case cases[] = {
        {"human volume", RetinaKind::Human, ExportPattern::VolumeHorizontal, RetinaContrast::Hard},
        {"mouse volume", RetinaKind::Mouse, ExportPattern::VolumeHorizontal, RetinaContrast::Hard},
        {"drusen volume", RetinaKind::Drusen, ExportPattern::VolumeHorizontal, RetinaContrast::Hard},
        {"human circle", RetinaKind::Human, ExportPattern::CircleClockwise, RetinaContrast::Hard},
        {"human section", RetinaKind::Human, ExportPattern::Section, RetinaContrast::Hard},
        {"realistic human volume", RetinaKind::Human, ExportPattern::VolumeHorizontal,
         RetinaContrast::Realistic},
        {"realistic mouse volume", RetinaKind::Mouse, ExportPattern::VolumeHorizontal,
         RetinaContrast::Realistic},
        {"realistic drusen volume", RetinaKind::Drusen, ExportPattern::VolumeHorizontal,
         RetinaContrast::Realistic},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ExportShape shape = retinaShape(c.kind, c.pattern, c.contrast);
        const ExportTruth truth = write(shape, c.name);
        for (int b = 0; b < truth.bScans.size(); ++b) {
            const QImage img = image(truth, b);
            ASSERT_EQ(img.width(), shape.aScans);
            ASSERT_EQ(img.height(), shape.rows);
            for (int a = 0; a < shape.aScans; ++a) {
                // Starting at 0 forces the first boundary to row 1 or deeper, so that row - 1
                // below is still inside the image.
                int previous = 0;
                for (const QString& id : krv::test::retinaLayerIds()) {
                    // A missing layer or a list that is too short gives -1, which fails the next
                    // check instead of reading a wrong row.
                    const int row = truth.bScans.at(b).layers.value(id).value(a, -1);
                    // Strictly greater: in each A-scan the boundaries follow the order of
                    // retinaLayerIds() and no two share a row.
                    ASSERT_GT(row, previous) << id.toStdString() << " at " << b << "," << a;
                    ASSERT_LT(row, shape.rows - 1);
                    previous = row;
                    // A boundary row is the first row of the lower band: with a boundary at row
                    // 40, row 39 still belongs to the band above and row 40 to the one below.
                    const int above = pixel(img, row - 1, a);
                    const int below = pixel(img, row, a);
                    if (risesAcross(id))
                        EXPECT_LT(above, below) << id.toStdString() << " at " << b << "," << a;
                    else
                        EXPECT_GT(above, below) << id.toStdString() << " at " << b << "," << a;
                }
            }
        }
        EXPECT_EQ(truth.bScans.front().innerBoundary, truth.bScans.front().layers.value("ILM"));
    }
}

TEST_F(SyntheticRetinaTest, HumanPitIsThinnestAtItsCentreMouseHasNone)
{
    ExportShape human = retinaShape(RetinaKind::Human);
    // Column 70 and B-scan 4 lie inside the 128 x 8 volume and far from its corner (0, 0), which
    // serves as the rim further down.
    human.retina.pitAScan = 70;
    human.retina.pitBScan = 4;
    const ExportTruth withPit = write(human, "human");
    EXPECT_EQ(withPit.pit, krv::Vector2<double>(70, 4));

    // Rows grow downwards, so ISe minus ILM is the positive number of rows between the two.
    auto thickness = [](const ExportTruth& truth, int b, int a) {
        return truth.bScans.at(b).layers.value("ISe").at(a) - truth.bScans.at(b).layers.value("ILM").at(a);
    };
    // 1 << 20 is far more than the 192 rows of an image, so the first A-scan replaces it.
    int thinnest = 1 << 20;
    int atB = -1;
    int atA = -1;
    for (int b = 0; b < withPit.bScans.size(); ++b)
        for (int a = 0; a < human.aScans; ++a)
            if (thickness(withPit, b, a) < thinnest) {
                // Only a strictly smaller value moves the position, so of equally thin A-scans the
                // first one stays. Rounding to whole rows can make neighbours of the centre equal,
                // which is why the A-scan may be off by one below.
                thinnest = thickness(withPit, b, a);
                atB = b;
                atA = a;
            }
    EXPECT_EQ(atB, 4);
    EXPECT_NEAR(atA, 70, 1);
    // A pit that a search can find: many rows deep against the rim.
    EXPECT_GT(thickness(withPit, 0, 0) - thinnest, 15);

    const ExportTruth mouse = write(retinaShape(RetinaKind::Mouse), "mouse");
    // A retina without a pit reports (-1, -1), which is no valid index.
    EXPECT_EQ(mouse.pit, krv::Vector2<double>(-1, -1));
    int least = 1 << 20;
    int most = 0;
    for (int b = 0; b < mouse.bScans.size(); ++b)
        for (int a = 0; a < 128; ++a) {
            least = std::min(least, thickness(mouse, b, a));
            most = std::max(most, thickness(mouse, b, a));
        }
    // Equal extremes mean that the thickness is the same in every A-scan of every B-scan, so there
    // is no pit at all, not merely a shallow one.
    EXPECT_EQ(least, most);
    EXPECT_LT(most, thickness(withPit, 0, 0));
}

TEST_F(SyntheticRetinaTest, DrusenLiftThePigmentEpitheliumOverAnUnchangedBM)
{
    const ExportShape healthyShape = retinaShape(RetinaKind::Human);
    const ExportShape drusenShape = retinaShape(RetinaKind::Drusen);
    const ExportTruth healthy = write(healthyShape, "healthy");
    const ExportTruth drusen = write(drusenShape, "drusen");
    // Compares the boundary over the entire volume, so a druse that also moved BM in some B-scan
    // would show.
    EXPECT_EQ(drusen.layer("BM"), healthy.layer("BM"));

    // BM minus IRPE at the centre of the druse, in rows. The healthy retina has a distance there
    // too, so it is subtracted to leave only the lift.
    const int rise = drusen.bScans.at(2).layers.value("BM").at(30) - drusen.bScans.at(2).layers.value("IRPE").at(30);
    const int flat = healthy.bScans.at(2).layers.value("BM").at(30) - healthy.bScans.at(2).layers.value("IRPE").at(30);
    // Turns the height into rows; the factor 1000 brings the axial spacing to the unit of the
    // height. A height of 100 at a spacing of 0.004 would give 100 / 4 = 25 rows.
    const int expected = static_cast<int>(std::lround(drusenShape.retina.drusenHeight / (drusenShape.axialSpacing * 1000)));
    // One row of tolerance, because the boundaries are whole rows and the expected height is
    // rounded on its own.
    EXPECT_NEAR(rise - flat, expected, 1);
    // Far from the druse the two retinas are the same.
    EXPECT_EQ(drusen.bScans.at(7).layers, healthy.bScans.at(7).layers);
}

TEST_F(SyntheticRetinaTest, NoiseIsSeededAndLeavesTheTruthAlone)
{
    ExportShape clean = retinaShape(RetinaKind::Human);
    // Two B-scans are enough, but not fewer: the comparisons below read the one with index 1.
    clean.bScans = 2;
    ExportShape noisy = clean;
    noisy.retina.noise = true;
    const ExportTruth cleanTruth = write(clean, "clean");
    const ExportTruth first = write(noisy, "first");
    const ExportTruth second = write(noisy, "second");
    // Changed only after the first two exports are written, so those share a seed and just this
    // one differs.
    noisy.seed = 2;
    const ExportTruth other = write(noisy, "other");

    // Compares the encoded files byte for byte. The open is checked with EXPECT because ASSERT
    // returns without a value and cannot be used in a lambda that returns one; a failed open gives
    // empty bytes.
    auto bytes = [](const ExportTruth& truth) {
        QFile file(truth.folder + "/" + truth.bScans.at(1).fileName);
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        return file.readAll();
    };
    EXPECT_EQ(bytes(first), bytes(second));
    EXPECT_NE(bytes(first), bytes(other));
    EXPECT_NE(bytes(first), bytes(cleanTruth));
    EXPECT_EQ(first.layer("ILM"), cleanTruth.layer("ILM"));
    EXPECT_EQ(first.layer("BM"), cleanTruth.layer("BM"));

    // Speckle, not a different picture: band means stay near the clean ones.
    const QImage cleanImage = image(cleanTruth, 1);
    const QImage noisyImage = image(first, 1);
    // The differences keep their sign, so brighter and darker speckle cancel over the 192 x 128 =
    // 24576 pixels. What remains is a shift of the overall brightness, not the strength of the
    // noise.
    double difference = 0;
    for (int row = 0; row < clean.rows; ++row)
        for (int a = 0; a < clean.aScans; ++a)
            difference += pixel(noisyImage, row, a) - pixel(cleanImage, row, a);
    EXPECT_LT(std::abs(difference / (clean.rows * clean.aScans)), 5.0);
}

// What makes the realistic retina realistic, measured on its B-scans as a
// device scan would be: the RPE/BM complex is the brightest band, the lower
// edge of the ISe band falls about half as far as the BM edge, and the noise
// is a few grey levels around the clean picture.
TEST_F(SyntheticRetinaTest, RealisticRetinaHasTheBrightestRPEAndAWeakerISeLowerEdge)
{
    ExportShape clean = retinaShape(RetinaKind::Human, ExportPattern::VolumeHorizontal,
                                    RetinaContrast::Realistic);
    clean.bScans = 2;
    ExportShape noisy = clean;
    noisy.retina.noise = true;
    const ExportTruth cleanTruth = write(clean, "clean");
    const ExportTruth noisyTruth = write(noisy, "noisy");
    // The statistics below use the clean truth to pick rows in the noisy image, so noise must not
    // move the boundaries.
    EXPECT_EQ(noisyTruth.layer("BM"), cleanTruth.layer("BM"));

    const QImage img = image(cleanTruth, 1);
    const auto& layers = cleanTruth.bScans.at(1).layers;
    for (int a = 0; a < clean.aScans; ++a) {
        SCOPED_TRACE(a);
        const int bm = layers.value("BM").at(a);
        const int ise = layers.value("ISe").at(a);
        const int irpe = layers.value("IRPE").at(a);
        // The maximum of the whole column, so the row above BM has to be as bright as any other
        // row; ties are allowed.
        int brightest = 0;
        for (int row = 0; row < clean.rows; ++row)
            brightest = std::max(brightest, pixel(img, row, a));
        EXPECT_EQ(pixel(img, bm - 1, a), brightest) << "the RPE above BM";
        // The strongest fall inside the ISe band and the gap under it.
        int iseFall = 0;
        // Starts at ise + 1 so that the first pair compared lies fully inside the band: the rise
        // into the band is between ise - 1 and ise. It ends before irpe, where the next band
        // begins.
        for (int row = ise + 1; row < irpe; ++row)
            iseFall = std::max(iseFall, pixel(img, row - 1, a) - pixel(img, row, a));
        const int bmFall = pixel(img, bm - 1, a) - pixel(img, bm, a);
        // The two expected falls make the ratio: 22 / 43 is about 0.51.
        EXPECT_NEAR(bmFall, 43, 2);
        EXPECT_NEAR(iseFall, 22, 2);
    }

    // Noise of a few grey levels, centred on the clean picture.
    const QImage noisyImage = image(noisyTruth, 1);
    double sum = 0;
    double squares = 0;
    int count = 0;
    for (int a = 0; a < clean.aScans; ++a) {
        // Inside the ONL, away from its edges and from clipping at 0.
        const int top = layers.value("ONL").at(a) + 3;
        // Where the layer is too thin for both margins, top is not below bottom and the A-scan
        // adds nothing.
        const int bottom = layers.value("ISe").at(a) - 3;
        for (int row = top; row < bottom; ++row) {
            const int d = pixel(noisyImage, row, a) - pixel(img, row, a);
            sum += d;
            squares += double(d) * d;
            ++count;
        }
    }
    // Keeps the divisions below away from zero and the sample large enough to judge: more than
    // 1000 pixels over 128 A-scans is about 8 rows in each.
    ASSERT_GT(count, 1000);
    const double mean = sum / count;
    EXPECT_LT(std::abs(mean), 1.0);
    // The standard deviation as the root of the mean square minus the squared mean. A mean of 0.5
    // and a mean square of 64.25 would give sqrt(64.25 - 0.25) = 8.
    EXPECT_NEAR(std::sqrt(squares / count - mean * mean), 8.0, 1.0);
}
