/*
 * Feeds small XML models from memory to the distribution reader and checks what comes out: units,
 * row order, number conversion, error texts and the order of hand-over. Most tests build their
 * text with smallModel, patch it where a case needs more, and pass it to the reader through a
 * QBuffer. The reader first announces a count and then hands over distributions one at a time, so
 * a test can tell what arrived before a failure. The last test goes one step further and looks
 * values up in the finished distributions by their distance from the fovea.
 */
#include "layerSeg/LayerDistribution.h"
#include "layerSeg/LayerDistributionReader.h"
#include "layerSeg/LayerDistributionUtils.h"

#include "Base/Exception.h"

#include "ExceptionText.h"
#include "StdoutCapture.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QByteArray>

#include <cmath>
#include <iterator>
#include <string>
#include <vector>

using krv::oct::LayerDistributionData;
using krv::oct::LayerDistributionReader;

namespace {

// Prefix of the reader's assertion texts. It names loadFromXML even where a test calls readDevice,
// and it is compared as part of the whole message, so a change to it in the reader has to be
// repeated here.
const std::string kLocation = "OCTScan/src/layerSeg/LayerDistributionReader.cpp::"
                              "krv::oct::LayerDistributionUtils::loadFromXML: ";

// What a read hands over: the announced count and the distributions.
struct Loaded
{
    // Starts at -1 so that an announced count of 0 can be told from a count callback that never
    // ran.
    int count = -1;
    QVector<LayerDistributionData> distributions;
};

// Reads a model held in memory and collects the result. An assertion raised by the reader passes
// through to the caller, and what was loaded until then is lost; tests that need the partial
// result call readDevice themselves.
Loaded readText(const QByteArray& text)
{
    Loaded loaded;
    QBuffer buffer;
    // The data has to be set before opening, as QBuffer does not accept new data while it is open.
    buffer.setData(text);
    buffer.open(QIODevice::ReadOnly);
    LayerDistributionReader::readDevice(
        buffer, QStringLiteral("model.xml"),
        [&loaded](int count) {
            // Sizing the vector here is what makes the indexed store in the next callback valid.
            loaded.count = count;
            loaded.distributions.resize(count);
        },
        [&loaded](int index, LayerDistributionData&& data) { loaded.distributions[index] = std::move(data); });
    return loaded;
}

// A one-distribution model with the two rows of each matrix as given.
QByteArray smallModel(const char* meanRow0, const char* meanRow1, const char* varianceRow0,
                      const char* varianceRow1, const char* root = "Model", int dimensionY = 2)
{
    // The root name goes into both the opening and the closing tag, so another name still gives
    // well-formed XML. dimensionY changes only the declared dimension; the matrices keep two rows,
    // which lets a caller produce a mismatch. Fovea, spacing and names are fixed, and the expected
    // values in the tests depend on them.
    return QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<") + root
           + " Description=\"test\">"
             "<Fovea_position><x>3</x><y>1</y></Fovea_position>"
             "<Optic_disc_direction><x>1</x><y>0</y></Optic_disc_direction>"
             "<Laterality>OD</Laterality>"
             "<Distributions><Distribution>"
             "<Top_Layer_Name>ILM</Top_Layer_Name><Bottom_Layer_Name>GCL</Bottom_Layer_Name>"
             "<Spacing><x>40</x><y>20</y></Spacing>"
             "<Dimension><x>2</x><y>"
           + QByteArray::number(dimensionY)
           + "</y></Dimension>"
             "<Mean_matrix><row>"
           + meanRow0 + "</row><row>" + meanRow1
           + "</row></Mean_matrix>"
             "<Variance_matrix><row>"
           + varianceRow0 + "</row><row>" + varianceRow1
           + "</row></Variance_matrix>"
             "</Distribution></Distributions></"
           + root + ">\n";
}

} // namespace

TEST(LayerDistributionReader, TwoByTwoModelLoadsInMillimetresWithReversedRows)
{
    const Loaded loaded = readText(smallModel("1 2", "3 4", "3 6", "0 30"));
    ASSERT_EQ(loaded.count, 1);
    const LayerDistributionData& d = loaded.distributions[0];
    EXPECT_EQ(d.topLayerName, QStringLiteral("ILM"));
    EXPECT_EQ(d.bottomLayerName, QStringLiteral("GCL"));
    ASSERT_EQ(d.mean.size(), 2);
    // The rows come out in reverse: the document's second row \"3 4\" becomes row 0, and its
    // micrometres become millimetres, 3 to 0.003.
    EXPECT_EQ(d.mean[0], (QVector<double>{0.003, 0.004}));
    EXPECT_EQ(d.mean[1], (QVector<double>{0.001, 0.002}));
    // Three standard deviations in micrometres become a variance in mm².
    ASSERT_EQ(d.variance.size(), 2);
    // Document row 0 is \"3 6\" and ends up in row 1. The entry 3 stands for a deviation of 1 µm,
    // 0.001 mm, squared 0.000001; 6 gives 0.002 mm and 0.000004.
    EXPECT_DOUBLE_EQ(d.variance[1][0], 0.000001);
    EXPECT_DOUBLE_EQ(d.variance[1][1], 0.000004);
    EXPECT_DOUBLE_EQ(d.variance[0][0], 0.0);
    // 30 is three deviations of 10 µm, so 0.01 mm squared.
    EXPECT_DOUBLE_EQ(d.variance[0][1], 0.0001);
    EXPECT_DOUBLE_EQ(d.spacing.x(), 0.04);
    // The document gives two spacings, 40 and 20, and the in-plane 20 is expected in both y and z.
    EXPECT_DOUBLE_EQ(d.spacing.y(), 0.02);
    EXPECT_DOUBLE_EQ(d.spacing.z(), 0.02);
    // Row-direction offset first: fovea row 1 × 0.02, then column 3 × 0.04.
    EXPECT_DOUBLE_EQ(d.foveaOffset.x(), 0.02);
    EXPECT_DOUBLE_EQ(d.foveaOffset.y(), 0.12);
}

TEST(LayerDistributionReader, ModelWithoutDistributionsLoadsNothing)
{
    // An empty Distributions element is valid input: the count callback still runs, with 0, and
    // nothing is thrown.
    const Loaded loaded = readText("<Model><Fovea_position><x>1</x><y>1</y></Fovea_position>"
                                   "<Distributions/></Model>");
    EXPECT_EQ(loaded.count, 0);
}

// Runs one broken model per case and compares the full assertion text as well as what was printed.
// The cases also fix the order of the checks, since some texts break more than one rule and only
// the first fault is reported.
TEST(LayerDistributionReader, EachFaultyModelFailsWithItsOwnText)
{
    struct Case
    {
        const char* name;
        QByteArray text;
        std::string message;
        std::string printed;
    };
    // Values are split at single spaces, so a doubled or trailing space counts as one more entry.
    // \"1  2\" gives three entries against two in the variance row and fails on that comparison;
    // with a trailing space in both rows the counts agree at three, and the check against the
    // declared dimension fails instead.
    const Case cases[] = {
        {"not XML", "<Model><Distributions></Model>", "Error setting doc content from file model.xml",
         "Error setting doc content from file: "},
        {"root in lower case", smallModel("1 2", "3 4", "3 3", "3 3", "model"), "XML main node is not Model",
         "XML main node is not 'Model', but model'.\n"},
        {"fewer variance rows",
         "<Model><Distributions><Distribution><Dimension><x>1</x><y>1</y></Dimension>"
         "<Mean_matrix><row>1</row></Mean_matrix><Variance_matrix/></Distribution></Distributions></Model>",
         "Mismatch between mean row length and var row length.", ""},
        {"rows differ from the y dimension", smallModel("1 2", "3 4", "3 3", "3 3", "Model", 3),
         "Mismatch between mean row length and y-dimension.", ""},
        {"doubled space in the mean row only", smallModel("1  2", "3 4", "3 3", "3 3"),
         "Mismatch between parsed mean row and parsed var row length.", ""},
        {"trailing space in the variance row only", smallModel("1 2", "3 4", "3 3", "3 3 "),
         "Mismatch between parsed mean row and parsed var row length.", ""},
        {"trailing space in both rows", smallModel("1 2 ", "3 4", "3 3 ", "3 3"),
         "Mismatch between parsed mean row length and y-dimension.", ""},
        {"too few values in both rows", smallModel("1 2", "3", "3 3", "3"),
         "Mismatch between parsed mean row length and y-dimension.", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string message;
        // messageOf sits inside the capture, so the assertion has become text before the captured
        // block ends.
        const std::string printed = krv::test::stdoutOf(
            [&] { message = krv::test::messageOf<krv::Assertion>([&] { readText(c.text); }); });
        EXPECT_EQ(message, kLocation + c.message);
        // Only the beginning is compared, which leaves open how the line for unparsable XML
        // continues.
        EXPECT_EQ(printed.substr(0, c.printed.size()), c.printed);
        // An empty expectation matches the start of any output, so silence needs a check of its
        // own.
        if (c.printed.empty()) {
            EXPECT_EQ(printed, "");
        }
    }
}

TEST(LayerDistributionReader, DistributionsBeforeAFaultyOneAreHandedOver)
{
    QByteArray text = smallModel("1 2", "3 4", "3 3", "3 3");
    // Two mean values against one variance value make this entry fail after the first has been
    // read.
    const QByteArray second = "<Distribution><Dimension><x>2</x><y>1</y></Dimension>"
                              "<Mean_matrix><row>1 2</row></Mean_matrix>"
                              "<Variance_matrix><row>1</row></Variance_matrix></Distribution>";
    // The text has to be final before the buffer below is opened, because QBuffer works on this
    // array directly and does not copy it.
    text.replace("</Distribution></Distributions>", "</Distribution>" + second + "</Distributions>");

    Loaded loaded;
    QBuffer buffer(&text);
    buffer.open(QIODevice::ReadOnly);
    // The callback appends instead of storing by index, so the size shows how many distributions
    // were handed over before the throw.
    EXPECT_THROW(LayerDistributionReader::readDevice(
                     buffer, QStringLiteral("model.xml"), [&loaded](int count) { loaded.count = count; },
                     [&loaded](int, LayerDistributionData&& data) { loaded.distributions.append(data); }),
                 krv::Assertion);
    // The count covers both entries of the document, although the second one turns out to be
    // faulty.
    EXPECT_EQ(loaded.count, 2);
    ASSERT_EQ(loaded.distributions.size(), 1);
    EXPECT_EQ(loaded.distributions[0].mean[0], (QVector<double>{0.003, 0.004}));
}

// Values are converted from their characters where they are plain
// decimals; every form must give what Qt's conversion gives, bit for bit.
TEST(LayerDistributionReader, ValuesConvertAsQtConvertsThem)
{
    // Plain decimals, exponents, signs in odd places, lone signs and points, special values and
    // numbers with more digits than a double holds. No result is written down; Qt's own conversion
    // supplies it below.
    const QByteArray values[] = {
        "79.18", "0", "-0", "-12.5", ".5", "5.", "007.250", "1e3", "+2", "1-2", "-", ".", "-.", "0x10", "inf",
        "nan", "1.2.3", "12345678901234567890.123456789012345678",
        "9007199254740993", // halfway between two doubles: rounds to even
        "0.1000000000000000055511151231257827021181583404541015625",
        "0.000000000000000000000000000000000000000000000000000000000000001",
    };
    QByteArray row;
    QByteArray zeros;
    for (const QByteArray& value : values) {
        // Exactly one space separates the values and none leads the row, because an extra space
        // would count as another entry. The zeros give the variance rows the same number of
        // entries.
        row += (row.isEmpty() ? "" : " ") + value;
        zeros += zeros.isEmpty() ? "0" : " 0";
    }
    QByteArray text = smallModel(row, row, zeros, zeros);
    // smallModel declares an x dimension of 2, which has to become the number of values, 21, or
    // the row length check would fail. The pattern must match smallModel's text exactly.
    text.replace("<x>2</x><y>2</y></Dimension>",
                 "<x>" + QByteArray::number(int(std::size(values))) + "</x><y>2</y></Dimension>");
    const Loaded loaded = readText(text);
    ASSERT_EQ(loaded.count, 1);
    // Both document rows are the same, so the reversed row order does not matter here.
    const QVector<double>& read = loaded.distributions[0].mean[0];
    ASSERT_EQ(read.size(), int(std::size(values)));
    for (int i = 0; i < read.size(); ++i) {
        SCOPED_TRACE(values[i].toStdString());
        // The division is part of the expectation: multiplying by 0.001 could differ in the last
        // bit.
        const double expected = QString::fromLatin1(values[i]).toDouble() / 1000.0;
        // NaN is not equal to itself, so it needs its own check.
        if (std::isnan(expected)) {
            EXPECT_TRUE(std::isnan(read[i]));
        } else {
            EXPECT_EQ(read[i], expected);
            // -0.0 and 0.0 compare equal; only the sign bit shows that \"-0\" kept its sign.
            EXPECT_EQ(std::signbit(read[i]), std::signbit(expected));
        }
    }
}

// Distributions are read side by side, but handed over in document order
// up to the first faulty one, whose fault is the one reported.
TEST(LayerDistributionReader, TheFirstOfSeveralFaultyDistributionsIsReported)
{
    QByteArray text = smallModel("1 2", "3 4", "3 3", "3 3");
    // The two faulty entries break different rules, so the message tells which of them was
    // reported.
    const QByteArray fewerVarianceRows = "<Distribution><Dimension><x>2</x><y>1</y></Dimension>"
                                         "<Mean_matrix><row>1 2</row></Mean_matrix>"
                                         "<Variance_matrix/></Distribution>";
    const QByteArray shortRow = "<Distribution><Dimension><x>2</x><y>1</y></Dimension>"
                                "<Mean_matrix><row>1</row></Mean_matrix>"
                                "<Variance_matrix><row>1</row></Variance_matrix></Distribution>";
    // Cuts one complete Distribution element out of the model. The closing bracket in the search
    // text keeps it from matching the enclosing Distributions element.
    QByteArray good = text.mid(text.indexOf("<Distribution>"));
    good.truncate(good.indexOf("</Distribution>") + int(qstrlen("</Distribution>")));
    QByteArray more;
    for (int i = 0; i < 6; ++i)
        more += good;
    // The document now holds 1 + 6 good entries, the first faulty one at index 7, six more good
    // ones and the second faulty one at index 14.
    text.replace("</Distribution></Distributions>",
                 "</Distribution>" + more + fewerVarianceRows + more + shortRow + "</Distributions>");

    Loaded loaded;
    QBuffer buffer(&text);
    buffer.open(QIODevice::ReadOnly);
    const std::string message = krv::test::messageOf<krv::Assertion>([&] {
        LayerDistributionReader::readDevice(
            buffer, QStringLiteral("model.xml"), [&loaded](int count) { loaded.count = count; },
            [&loaded](int index, LayerDistributionData&& data) {
                // The index has to equal the number already received, which shows that nothing is
                // skipped or handed over out of order.
                EXPECT_EQ(index, loaded.distributions.size());
                loaded.distributions.append(data);
            });
    });
    EXPECT_EQ(message, kLocation + "Mismatch between mean row length and var row length.");
    EXPECT_EQ(loaded.count, 15);
    // Indices 0 to 6 arrive; the six good entries behind the first fault do not, even though they
    // are valid.
    ASSERT_EQ(loaded.distributions.size(), 7);
    EXPECT_EQ(loaded.distributions[6].mean[1], (QVector<double>{0.001, 0.002}));
}

// The loader replaces what the vector held with one distribution per
// document entry, looked up relative to the fovea (column 3, row 1).
TEST(LayerDistributionUtils, LoadsTheTwoByTwoExampleIntoDistributions)
{
    QByteArray text = smallModel("1 2", "3 4", "3 3", "3 3");
    QBuffer buffer(&text);
    buffer.open(QIODevice::ReadOnly);
    // Starts with three null entries, so a final size of 1 shows that they were replaced and not
    // added to.
    krv::oct::LayerDistributionUtils::Distributions distributions(3);
    krv::oct::LayerDistributionUtils::loadFromDevice(buffer, QStringLiteral("model.xml"), distributions);
    ASSERT_EQ(distributions.size(), 1);
    const krv::oct::LayerDistribution& d = *distributions[0];
    EXPECT_EQ(d.getTopLayerName(), QStringLiteral("ILM"));
    EXPECT_EQ(d.getBottomLayerName(), QStringLiteral("GCL"));
    // Distances from the fovea in millimetres: column 0 lies 3 × 0.04 = 0.12 before it, column 1
    // lies 0.08 before it, and row 0 lies 1 × 0.02 before it. The fovea's column 3 is outside this
    // two-column grid, which the lookup has to cope with.
    const float column0 = -0.12f;
    const float column1 = -0.08f;
    const float row0 = -0.02f;
    const float row1 = 0.0f;
    EXPECT_FLOAT_EQ(d.getMeanAt(column0, row0), 0.003f);
    EXPECT_FLOAT_EQ(d.getMeanAt(column1, row0), 0.004f);
    EXPECT_FLOAT_EQ(d.getMeanAt(column0, row1), 0.001f);
    EXPECT_FLOAT_EQ(d.getMeanAt(column1, row1), 0.002f);
    EXPECT_FLOAT_EQ(d.getVarianceAt(column0, row1), 0.000001f);
}
