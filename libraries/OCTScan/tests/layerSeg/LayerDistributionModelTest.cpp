// The layer-distance prior model the build generates and compiles in.

#include "layerSeg/LayerDistribution.h"
#include "layerSeg/LayerDistributionReader.h"
#include "layerSeg/LayerDistributionUtils.h"

#include "StdoutCapture.h"

#include <gtest/gtest.h>

#include <QStringList>

#include <cmath>
#include <string>
#include <thread>

using krv::oct::LayerDistribution;
using krv::oct::LayerDistributionData;
using krv::oct::LayerDistributionReader;
using krv::oct::LayerDistributionUtils;

namespace {

// Collects the compiled-in model through the reader's two callbacks, each distribution stored at
// the index the reader gives it. A caller that passes printed also receives what the read wrote to
// stdout; with null that text is dropped.
QVector<LayerDistributionData> compiledModel(std::string* printed = nullptr)
{
    QVector<LayerDistributionData> model;
    const std::string output = krv::test::stdoutOf([&model] {
        // The count has to arrive before the first distribution, because the second callback
        // writes to model[index] and relies on the size set here.
        LayerDistributionReader::readResource([&model](int count) { model.resize(count); },
                                              [&model](int index, LayerDistributionData&& data) {
                                                  model[index] = std::move(data);
                                              });
    });
    if (printed)
        *printed = output;
    return model;
}

// Expected order of the pairs: the five adjacent ones first, then those spanning two, three, four
// and five steps, 5 + 4 + 3 + 2 + 1 = 15. An adjacent pair sits at the index of its top surface,
// which PairMeansAddUpInEveryCell relies on.
const char* const kPairs[15][2] = {
    {"ILM", "GCL"}, {"GCL", "INL"}, {"INL", "ONL"}, {"ONL", "ISe"}, {"ISe", "BM"},
    {"ILM", "INL"}, {"GCL", "ONL"}, {"INL", "ISe"}, {"ONL", "BM"},
    {"ILM", "ONL"}, {"GCL", "ISe"}, {"INL", "BM"},
    {"ILM", "ISe"}, {"GCL", "BM"},
    {"ILM", "BM"},
};

} // namespace

TEST(LayerDistributionModel, CompiledModelHasFifteenPairsOnTheSharedGrid)
{
    std::string printed;
    const QVector<LayerDistributionData> model = compiledModel(&printed);
    EXPECT_EQ(printed, "loading XML distribution file :/layerDistribution/distributionsXML.xml\n");
    // A wrong size ends the test here, since the loop indexes fifteen entries.
    ASSERT_EQ(model.size(), 15);
    for (int i = 0; i < 15; ++i) {
        SCOPED_TRACE(i);
        const LayerDistributionData& d = model[i];
        EXPECT_EQ(d.topLayerName, QLatin1String(kPairs[i][0]));
        EXPECT_EQ(d.bottomLayerName, QLatin1String(kPairs[i][1]));
        ASSERT_EQ(d.mean.size(), 275);
        ASSERT_EQ(d.variance.size(), 275);
        for (int row = 0; row < 275; ++row) {
            ASSERT_EQ(d.mean[row].size(), 236);
            ASSERT_EQ(d.variance[row].size(), 236);
        }
        EXPECT_DOUBLE_EQ(d.spacing.x(), 0.0409764);
        EXPECT_DOUBLE_EQ(d.spacing.z(), 0.0282773);
        // The offset's x counts grid rows and so takes the z spacing, while its y counts columns
        // and takes the x spacing: 141 rows are about 3.987 mm, 126 columns about 5.163 mm.
        EXPECT_DOUBLE_EQ(d.foveaOffset.x(), 141 * 0.0282773);
        EXPECT_DOUBLE_EQ(d.foveaOffset.y(), 126 * 0.0409764);
    }
}

// The search ranges split a measured span by the priors of its parts, so
// the mean of every pair must be the sum of the adjacent pairs it spans.
TEST(LayerDistributionModel, PairMeansAddUpInEveryCell)
{
    const QVector<LayerDistributionData> model = compiledModel();
    ASSERT_EQ(model.size(), 15);
    const QStringList surfaces = {"ILM", "GCL", "INL", "ONL", "ISe", "BM"};
    for (const LayerDistributionData& d : model) {
        const int top = surfaces.indexOf(d.topLayerName);
        const int bottom = surfaces.indexOf(d.bottomLayerName);
        ASSERT_LT(top, bottom);
        // An adjacent pair would only be compared with itself.
        if (bottom - top == 1)
            continue;
        SCOPED_TRACE((d.topLayerName + "-" + d.bottomLayerName).toStdString());
        for (int row = 0; row < 275; ++row) {
            for (int column = 0; column < 236; ++column) {
                double sum = 0.0;
                // For ILM-ONL top is 0 and bottom is 3, so entries 0, 1 and 2 are added: ILM-GCL,
                // GCL-INL and INL-ONL.
                for (int pair = top; pair < bottom; ++pair)
                    sum += model[pair].mean[row][column];   // adjacent pairs come first
                // The tolerance is in millimetres and leaves room for floating-point rounding
                // only.
                ASSERT_NEAR(d.mean[row][column], sum, 1e-12) << "row " << row << ", column " << column;
            }
        }
    }
}

// Mean and standard deviation (µm) along both axes through the fovea, as
// the model's derivation predicts them.
TEST(LayerDistributionModel, MeansAndDeviationsMatchTheDerivation)
{
    struct Point
    {
        double x, z;
    };
    // Positions in millimetres from the fovea: six along x at z 0, then three along z at x 0. The
    // mean and deviation arrays below follow this order.
    const Point points[9] = {{0, 0}, {0.5, 0}, {1.0, 0}, {2.25, 0}, {3.0, 0}, {4.0, 0}, {0, 1.0}, {0, 2.25}, {0, 3.5}};
    struct Row
    {
        int index;
        double mean[9];
        double deviation[9];
    };
    // Whole micrometres for the five adjacent pairs and, at index 14, for ILM-BM. The total agrees
    // with its parts up to rounding: at the fovea 8 + 6 + 25 + 115 + 72 = 226 against 225, at x
    // 0.5 both give 292.
    const Row rows[] = {
        {0, {8, 12, 17, 32, 40, 52, 23, 37, 51}, {5, 5, 4, 15, 22, 32, 5, 7, 7}},
        {1, {6, 56, 95, 71, 60, 50, 99, 65, 42}, {7, 17, 9, 7, 7, 8, 8, 7, 7}},
        {2, {25, 51, 71, 62, 57, 53, 78, 59, 47}, {9, 12, 9, 6, 6, 7, 11, 6, 6}},
        {3, {115, 104, 92, 76, 71, 66, 84, 74, 71}, {13, 12, 12, 9, 9, 10, 14, 10, 11}},
        {4, {72, 69, 64, 60, 59, 59, 62, 59, 59}, {7, 6, 6, 6, 6, 6, 6, 6, 6}},
        {14, {225, 292, 340, 301, 288, 280, 347, 294, 269}, {20, 28, 20, 23, 29, 41, 23, 17, 18}},
    };
    // Through the loader the segmentation steps call, looked up as they look up.
    LayerDistributionUtils::Distributions model;
    krv::test::stdoutOf([&model] { LayerDistributionUtils::loadFromXML(model); });
    ASSERT_EQ(model.size(), 15);
    for (const Row& r : rows) {
        const LayerDistribution& d = *model[r.index];
        for (int p = 0; p < 9; ++p) {
            SCOPED_TRACE(testing::Message() << d.getTopLayerName().toStdString() << "-"
                                            << d.getBottomLayerName().toStdString() << " at x " << points[p].x
                                            << ", z " << points[p].z);
            const float x = static_cast<float>(points[p].x);
            const float z = static_cast<float>(points[p].z);
            // Lookups return millimetres, hence the factor 1000; the tolerance is one micrometre.
            EXPECT_NEAR(d.getMeanAt(x, z) * 1000.0, r.mean[p], 1.0);
            // The variance is in mm², so the root comes before the scaling: 0.000025 mm² gives
            // 0.005 mm, which is 5 µm.
            EXPECT_NEAR(std::sqrt(d.getVarianceAt(x, z)) * 1000.0, r.deviation[p], 1.0);
        }
    }
}

// Every step of a protocol loads the model; it is parsed once per process and
// the later loads, from any thread, share the distributions read then.
TEST(LayerDistributionModel, LoadsAfterTheFirstShareItsDistributionsWithoutReadingAgain)
{
    LayerDistributionUtils::Distributions first;
    // Whether this load parses the model depends on the tests that ran before it in the process,
    // so its output is not checked.
    krv::test::stdoutOf([&first] { LayerDistributionUtils::loadFromXML(first); });
    ASSERT_EQ(first.size(), 15);

    LayerDistributionUtils::Distributions again;
    LayerDistributionUtils::Distributions inThread;
    // The join stays inside the captured block, so that whatever the second thread prints is
    // caught and inThread is complete before it is inspected.
    const std::string printed = krv::test::stdoutOf([&] {
        std::thread other([&inThread] { LayerDistributionUtils::loadFromXML(inThread); });
        LayerDistributionUtils::loadFromXML(again);
        other.join();
    });
    EXPECT_EQ(printed, "") << "the model was read again";
    ASSERT_EQ(again.size(), 15);
    ASSERT_EQ(inThread.size(), 15);
    for (int i = 0; i < 15; ++i) {
        // Addresses are compared, not values: a second parse would give equal values in other
        // objects.
        EXPECT_EQ(again[i].data(), first[i].data()) << i;
        EXPECT_EQ(inThread[i].data(), first[i].data()) << i;
    }
}
