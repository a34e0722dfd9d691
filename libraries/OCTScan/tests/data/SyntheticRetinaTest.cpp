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
using krv::test::RetinaKind;

namespace {

ExportShape retinaShape(RetinaKind kind, ExportPattern pattern = ExportPattern::VolumeHorizontal)
{
    ExportShape shape;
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

class SyntheticRetinaTest : public ::testing::Test
{
protected:
    ExportTruth write(const ExportShape& shape, const QString& name = "export")
    {
        const QString folder = m_root.path() + "/" + name;
        QDir().mkpath(folder);
        return krv::test::writeSyntheticExport(folder, shape);
    }

    static QImage image(const ExportTruth& truth, int bScan)
    {
        return QImage(truth.folder + "/" + truth.bScans.at(bScan).fileName);
    }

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
    };
    const Case cases[] = {
        {"human volume", RetinaKind::Human, ExportPattern::VolumeHorizontal},
        {"mouse volume", RetinaKind::Mouse, ExportPattern::VolumeHorizontal},
        {"drusen volume", RetinaKind::Drusen, ExportPattern::VolumeHorizontal},
        {"human circle", RetinaKind::Human, ExportPattern::CircleClockwise},
        {"human section", RetinaKind::Human, ExportPattern::Section},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ExportShape shape = retinaShape(c.kind, c.pattern);
        const ExportTruth truth = write(shape, c.name);
        for (int b = 0; b < truth.bScans.size(); ++b) {
            const QImage img = image(truth, b);
            ASSERT_EQ(img.width(), shape.aScans);
            ASSERT_EQ(img.height(), shape.rows);
            for (int a = 0; a < shape.aScans; ++a) {
                int previous = 0;
                for (const QString& id : krv::test::retinaLayerIds()) {
                    const int row = truth.bScans.at(b).layers.value(id).value(a, -1);
                    ASSERT_GT(row, previous) << id.toStdString() << " at " << b << "," << a;
                    ASSERT_LT(row, shape.rows - 1);
                    previous = row;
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
    human.retina.pitAScan = 70;
    human.retina.pitBScan = 4;
    const ExportTruth withPit = write(human, "human");
    EXPECT_EQ(withPit.pit, krv::Vector2<double>(70, 4));

    auto thickness = [](const ExportTruth& truth, int b, int a) {
        return truth.bScans.at(b).layers.value("ISe").at(a) - truth.bScans.at(b).layers.value("ILM").at(a);
    };
    int thinnest = 1 << 20;
    int atB = -1;
    int atA = -1;
    for (int b = 0; b < withPit.bScans.size(); ++b)
        for (int a = 0; a < human.aScans; ++a)
            if (thickness(withPit, b, a) < thinnest) {
                thinnest = thickness(withPit, b, a);
                atB = b;
                atA = a;
            }
    EXPECT_EQ(atB, 4);
    EXPECT_NEAR(atA, 70, 1);
    // A pit that a search can find: many rows deep against the rim.
    EXPECT_GT(thickness(withPit, 0, 0) - thinnest, 15);

    const ExportTruth mouse = write(retinaShape(RetinaKind::Mouse), "mouse");
    EXPECT_EQ(mouse.pit, krv::Vector2<double>(-1, -1));
    int least = 1 << 20;
    int most = 0;
    for (int b = 0; b < mouse.bScans.size(); ++b)
        for (int a = 0; a < 128; ++a) {
            least = std::min(least, thickness(mouse, b, a));
            most = std::max(most, thickness(mouse, b, a));
        }
    EXPECT_EQ(least, most);
    EXPECT_LT(most, thickness(withPit, 0, 0));
}

TEST_F(SyntheticRetinaTest, DrusenLiftThePigmentEpitheliumOverAnUnchangedBM)
{
    const ExportShape healthyShape = retinaShape(RetinaKind::Human);
    const ExportShape drusenShape = retinaShape(RetinaKind::Drusen);
    const ExportTruth healthy = write(healthyShape, "healthy");
    const ExportTruth drusen = write(drusenShape, "drusen");
    EXPECT_EQ(drusen.layer("BM"), healthy.layer("BM"));

    const int rise = drusen.bScans.at(2).layers.value("BM").at(30) - drusen.bScans.at(2).layers.value("IRPE").at(30);
    const int flat = healthy.bScans.at(2).layers.value("BM").at(30) - healthy.bScans.at(2).layers.value("IRPE").at(30);
    const int expected = static_cast<int>(std::lround(drusenShape.retina.drusenHeight / (drusenShape.axialSpacing * 1000)));
    EXPECT_NEAR(rise - flat, expected, 1);
    // Far from the druse the two retinas are the same.
    EXPECT_EQ(drusen.bScans.at(7).layers, healthy.bScans.at(7).layers);
}

TEST_F(SyntheticRetinaTest, NoiseIsSeededAndLeavesTheTruthAlone)
{
    ExportShape clean = retinaShape(RetinaKind::Human);
    clean.bScans = 2;
    ExportShape noisy = clean;
    noisy.retina.noise = true;
    const ExportTruth cleanTruth = write(clean, "clean");
    const ExportTruth first = write(noisy, "first");
    const ExportTruth second = write(noisy, "second");
    noisy.seed = 2;
    const ExportTruth other = write(noisy, "other");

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
    double difference = 0;
    for (int row = 0; row < clean.rows; ++row)
        for (int a = 0; a < clean.aScans; ++a)
            difference += pixel(noisyImage, row, a) - pixel(cleanImage, row, a);
    EXPECT_LT(std::abs(difference / (clean.rows * clean.aScans)), 5.0);
}
