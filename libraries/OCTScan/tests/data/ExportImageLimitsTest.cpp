// Exports whose images ask for more memory than a scan can have: images that
// declare huge sizes in a few bytes, too many pixels together, and a memory
// that runs out while the export is decoded. Each ends as a missing image or
// a failed load, never as the end of the program.

#include "ExportFixture.h"
#include "data/ExportImageBudget.h"
#include "data/OCTScan.h"

#include "Base/Exception.h"
#include "ImageLib/ImageTools.h"
#include "FreshProcess.h"
#include "IconFile.h"
#include "PngHeader.h"
#include "StdoutCapture.h"

#include <QFile>
#include <QImage>

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

using krv::oct::ExportImageBudget;
using krv::test::ExportShape;
using krv::test::ExportTest;
using krv::test::ExportTruth;

namespace {

int occurrences(const std::string& text, const std::string& piece)
{
    int count = 0;
    for (std::size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1))
        ++count;
    return count;
}

ExportShape tenBScans()
{
    ExportShape shape;
    shape.bScans = 10;
    shape.aScans = 16;
    shape.rows = 12;
    return shape;
}

OCTScanPtr scanOf(const ExportTruth& truth)
{
    OCTScanPtr scan(new OCTScan);
    scan->setUri("OCTScanURI", krv::URI(truth.scanUri()));
    return scan;
}

} // namespace

TEST(ExportImageBudgetTest, AdmitsImagesBySideAndTheScanByItsTotal)
{
    const int side = ExportImageBudget::maximumSide;
    const QSize largest(side, side);
    struct Step
    {
        QSize declared;
        bool admitted;
    };
    const std::vector<std::vector<Step>> runs = {
        {{QSize(), false}, {QSize(0, 5), false}, {QSize(5, 0), false}, {QSize(-1, -1), false}, {QSize(1, 1), true}},
        {{largest, true}, {QSize(side + 1, 1), false}, {QSize(1, side + 1), false}, {QSize(20000, 20000), false}},
        // Exactly the total, then nothing more.
        {{largest, true}, {largest, true}, {largest, true}, {largest, true}, {QSize(1, 1), false}},
        {{largest, true}, {largest, true}, {largest, true}, {QSize(side, side - 1), true}, {QSize(1, side), true},
         {QSize(1, 1), false}},
        // What was refused takes nothing from the total.
        {{QSize(30000, 30000), false}, {largest, true}, {largest, true}, {largest, true}, {largest, true}},
    };
    for (std::size_t r = 0; r < runs.size(); ++r) {
        ExportImageBudget budget;
        for (std::size_t s = 0; s < runs[r].size(); ++s) {
            const Step& step = runs[r][s];
            EXPECT_EQ(budget.admit(step.declared).isEmpty(), step.admitted) << "run " << r << ", image " << s;
        }
    }

    ExportImageBudget budget;
    EXPECT_EQ(budget.admit(QSize(20000, 30000)).toStdString(),
              "it declares 20000 x 30000 pixels, more than 8192 on a side");
    for (int i = 0; i < 4; ++i)
        ASSERT_TRUE(budget.admit(largest).isEmpty());
    EXPECT_EQ(budget.admit(QSize(2, 3)).toStdString(),
              "its 2 x 3 pixels would take the scan's images beyond 268435456 pixels together");
}

TEST_F(ExportTest, ImagesDeclaringHugeSizesAreMissingAndTheScanFailsToLoad)
{
    // A few dozen bytes each; decoded, the first would take 400 MB of grey
    // and 1.6 GB of colour pixels. The last is an icon whose directory
    // declares 256 x 256 pixels and whose entry is such a PNG.
    const struct
    {
        QSize size;
        bool inIcon;
    } cases[] = {{QSize(20000, 20000), false}, {QSize(30000, 30000), false}, {QSize(8193, 496), false},
                 {QSize(512, 8193), false},    {QSize(46000, 46000), true}};
    for (const auto& c : cases) {
        const QSize& size = c.size;
        SCOPED_TRACE(std::to_string(size.width()) + " x " + std::to_string(size.height()));
        const ExportTruth truth = writeExport(tenBScans());
        QFile bomb(truth.folder + "/bomb.png");
        ASSERT_TRUE(bomb.open(QIODevice::WriteOnly));
        const QByteArray png = krv::test::pngHeaderDeclaring(size.width(), size.height());
        bomb.write(c.inIcon ? krv::test::iconHolding(png) : png);
        bomb.close();
        for (const krv::test::BScanTruth& bScan : truth.bScans)
            editXml(truth, "\\" + bScan.fileName.toUtf8() + "</ExamURL>", "\\bomb.png</ExamURL>");

        std::unique_ptr<OCTDecoderHeidelbergXML> decoder;
        const std::string log = krv::test::stdoutOf([&] { decoder = decodeOrFail(truth); });
        ASSERT_EQ(decoder->getNumberOfBscans(), 10u);
        for (unsigned int i = 0; i < 10; ++i)
            EXPECT_TRUE(decoder->getBScanImage(i).isNull()) << "B-scan " << i;
        EXPECT_FALSE(decoder->getLocalizerImage().isNull());
        EXPECT_EQ(occurrences(log, "bomb.png of the export is not loaded: it declares "
                                       + std::to_string(size.width()) + " x " + std::to_string(size.height())
                                       + " pixels, more than 8192 on a side."),
                  10)
            << log;

        const OCTScanPtr scan = scanOf(truth);
        EXPECT_THROW(scan->ensureLoaded(), krv::Assertion);
        EXPECT_FALSE(scan->isLoaded());
    }
}

TEST_F(ExportTest, ImagesBeyondTheScansTotalAreMissing)
{
    // Each B-scan declares the largest side in both directions; only as many
    // as the total takes beside the localizer are decoded at all (and fail,
    // as their rows are missing).
    ExportShape shape = tenBScans();
    shape.bScans = 6;
    const ExportTruth truth = writeExport(shape);
    QFile large(truth.folder + "/large.png");
    ASSERT_TRUE(large.open(QIODevice::WriteOnly));
    const int side = ExportImageBudget::maximumSide;
    large.write(krv::test::pngHeaderDeclaring(side, side));
    large.close();
    for (const krv::test::BScanTruth& bScan : truth.bScans)
        editXml(truth, "\\" + bScan.fileName.toUtf8() + "</ExamURL>", "\\large.png</ExamURL>");

    std::unique_ptr<OCTDecoderHeidelbergXML> decoder;
    const std::string log = krv::test::stdoutOf([&] { decoder = decodeOrFail(truth); });
    const qint64 localizer = qint64(shape.localizerSize) * shape.localizerSize;
    const int admitted = static_cast<int>((ExportImageBudget::maximumTotal - localizer) / (qint64(side) * side));
    ASSERT_EQ(admitted, 3);
    EXPECT_EQ(occurrences(log, "large.png of the export is not loaded: its 8192 x 8192 pixels would take the "
                               "scan's images beyond 268435456 pixels together."),
              6 - admitted)
        << log;
    EXPECT_FALSE(decoder->getLocalizerImage().isNull());
    for (unsigned int i = 0; i < 6; ++i)
        EXPECT_TRUE(decoder->getBScanImage(i).isNull()) << "B-scan " << i;
}

TEST_F(ExportTest, RunningOutOfMemoryFailsTheLoadAndNothingElse)
{
    if (!krv::test::addressSpaceLimitsApply)
        GTEST_SKIP() << "The sanitizers end the process on a failed allocation; the optimised build runs this.";
    // Five B-scans of 2048 x 2048 grey pixels in files of a few kilobytes:
    // 4 MB each decoded, 16 MB converted to colour and 16 MB more as the
    // library's colour image, before the scan keeps 4 MB of it.
    ExportShape shape = tenBScans();
    shape.bScans = 5;
    const ExportTruth truth = writeExport(shape);
    QImage picture(2048, 2048, QImage::Format_Grayscale8);
    picture.fill(40);
    ASSERT_TRUE(picture.save(truth.folder + "/big.png"));
    for (const krv::test::BScanTruth& bScan : truth.bScans)
        editXml(truth, "\\" + bScan.fileName.toUtf8() + "</ExamURL>", "\\big.png</ExamURL>");
    // The image plug-ins are loaded here, not counted in the child.
    ASSERT_EQ(krv::ImageTools::imageFileSize(truth.folder + "/big.png"), QSize(2048, 2048));

    const struct
    {
        std::size_t headroom;
        int expected; // 0 the load's failure, 2 loaded
    } cases[] = {
        {std::size_t(8) << 20, 0},   // the toolkit's conversion fails
        {std::size_t(24) << 20, 0},  // the library's colour image fails
        {std::size_t(512) << 20, 2}, // everything fits
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.headroom >> 20) + " MB to spare");
        krv::test::expectExitCodeWithHeadroom<krv::Assertion>(c.expected, c.headroom, [&] {
            const OCTScanPtr scan = scanOf(truth);
            scan->ensureLoaded();
            if (scan->getNrOfBScans() != 5)
                throw std::logic_error("not all B-scans");
        });
    }
}
