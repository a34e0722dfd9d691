// A real, down-scaled device export, read where the project's shared data
// lies beside the repository.

#include "ExportFixture.h"
#include "ScaledDeviceExport.h"
#include "data/ExportXmlFile.h"
#include "data/OCTScan.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

using Point = krv::Vector2<double>;

namespace {

QString sampleXml()
{
    // The two literals are joined at compile time, so KRV_DEVICE_EXPORT_SAMPLE has to be defined
    // as a string literal, not as an expression.
    return QStringLiteral(KRV_DEVICE_EXPORT_SAMPLE "/test_dummy.xml");
}

} // namespace

class DeviceExportSampleTest : public ::testing::Test
{
protected:
    // Skipping in SetUp() keeps the test body from running, so the tests below can take the file
    // for granted, and a checkout without the shared data reports them as skipped, not failed.
    void SetUp() override
    {
        if (!QFileInfo(sampleXml()).isFile())
            GTEST_SKIP() << "The device export sample is not at " << KRV_DEVICE_EXPORT_SAMPLE
                         << " (shared data beside the repository); skipped.";
    }
};

TEST_F(DeviceExportSampleTest, DecodesAllBScansInFileOrder)
{
    OCTDecoderHeidelbergXML decoder;
    decoder.setUris({krv::test::exportUri(sampleXml(), "2910271")});
    // Everything below reads what decode() stored, so the test stops here when it fails.
    ASSERT_TRUE(decoder.decode());
    EXPECT_EQ(decoder.getScanPattern(), "Volume");
    EXPECT_EQ(decoder.getAnatomicalTarget(), "OD");
    ASSERT_EQ(decoder.getNumberOfBscans(), 10u);
    for (unsigned int i = 0; i < 10; ++i) {
        const krv::ImagePtr image = decoder.getBScanImage(i);
        ASSERT_FALSE(image.isNull()) << i;
        EXPECT_EQ(image->getColumns(), 50);
        EXPECT_EQ(image->getRows(), 40);
        EXPECT_EQ(image->getSpacing(), krv::Vector3<double>(0.011819, 0.003872, 1.0));
        EXPECT_EQ(decoder.getBScanAxialResolution(i), 0.003872);
        // The ids in the file count from 1 while the decoder's indices count from 0, so B-scan 0
        // has the id 1.
        EXPECT_EQ(decoder.getBScanMetaInfo(i).value("Id").toString(), QString::number(i + 1));
        // Entry 0 of the URL list does not belong to a B-scan, which shifts the B-scans by one:
        // B-scan 0 is B1.tif at entry 1, and B-scan 9 is B10.tif at entry 10.
        EXPECT_EQ(decoder.getImageURLs().at(static_cast<int>(i) + 1),
                  QString("file:///\\\\domain\\folder\\folder\\B%1.tif").arg(i + 1));
    }
    const QList<Point> first = decoder.getBScanPositions(0);
    ASSERT_EQ(first.size(), 50);
    EXPECT_EQ(first.front(), Point(1.513, 6.807));
    EXPECT_EQ(first.back(), Point(7.564, 6.807));
    // Consecutive B-scans differ in y, here by 6.807 - 6.776 = 0.031, which is the z spacing of
    // the loaded volume in the next test.
    EXPECT_EQ(decoder.getBScanPositions(1).front(), Point(1.513, 6.776));

    ASSERT_TRUE(decoder.hasLocalizer());
    EXPECT_EQ(decoder.getLocalizerImage()->getColumns(), 50);
    EXPECT_EQ(decoder.getLocalizerImage()->getRows(), 50);
    EXPECT_EQ(decoder.getLocalizerSpacing(), Point(0.0118, 0.0118));
    EXPECT_EQ(decoder.getMetaInfo().value("Patient Last Name").toString(), "Doe");
    EXPECT_EQ(decoder.getMetaInfo().value("Patient Birth Date").toDate(), QDate(2000, 1, 1));
}

TEST_F(DeviceExportSampleTest, LoadsAsAScan)
{
    OCTScanPtr scan(new OCTScan);
    scan->setUri("OCTScanURI", krv::test::exportUri(sampleXml(), "2910271"));
    scan->ensureLoaded();
    ASSERT_EQ(scan->getNrOfBScans(), 10u);
    EXPECT_EQ(scan->getVolumeSize(), krv::Vector3<int>(50, 40, 10));
    // 50 A-scans have 49 gaps, so the spacing is 6.051 / 49, about 0.1235. It follows from the
    // positions and not from the image's own spacing of 0.011819, which differs about tenfold in
    // this down-scaled sample.
    EXPECT_NEAR(scan->getVolumeSpacing().x(), (7.564 - 1.513) / 49, 1e-12);
    EXPECT_NEAR(scan->getVolumeSpacing().z(), 6.807 - 6.776, 1e-12);
    EXPECT_EQ(scan->getAnatomicalTarget()->name(), "OD");
}

// The limits on an export XML's markup admit the export of a device as large
// as the size limit: several volumes of B-scans with their segmentation
// lines, of 512 A-scans (the most nodes) or of 1536 (the longest values).
TEST_F(DeviceExportSampleTest, AnExportOfItsKindAsLargeAsTheSizeLimitIsAdmitted)
{
    QFile file(sampleXml());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray sample = file.readAll();
    using krv::oct::ExportXmlFile;
    for (const int aScans : {512, 1536}) {
        SCOPED_TRACE(aScans);
        const QByteArray xml = krv::test::scaledDeviceExport(sample, aScans, ExportXmlFile::maximumSize);
        // The generated text has to come within 1 MiB of the limit; a much smaller one would pass
        // the structure check without showing anything about large exports.
        EXPECT_GT(xml.size(), ExportXmlFile::maximumSize - (qint64(1) << 20));
        // An empty text means that no problem was found. Comparing the text itself, and not just
        // whether it is empty, puts the reason into the test output.
        EXPECT_EQ(ExportXmlFile::structureProblem(QString::fromUtf8(xml)).toStdString(), "");
    }
}
