/*
 * Gives decoder tests a folder with a synthetic export, ways to change its XML, and decoders that
 * have read it. SetUp() makes the folder, writeExport() fills it and returns the paths and ids,
 * and the other methods take that result, so it has to come first.
 */
#include "ExportFixture.h"

#include <QDir>
#include <QFile>

namespace krv::test {

void ExportTest::SetUp()
{
    ASSERT_TRUE(m_root.isValid());
    ASSERT_TRUE(QDir().mkpath(exportFolder()));
}

ExportTruth ExportTest::writeExport(const ExportShape& shape)
{
    return writeSyntheticExport(exportFolder(), shape);
}

void ExportTest::editXml(const ExportTruth& truth, const QByteArray& from, const QByteArray& to)
{
    QFile file(truth.xmlPath);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QByteArray bytes = file.readAll();
    file.close();
    // An edit whose text no longer occurs would leave the export unchanged and the test
    // meaningless, so it fails here. Otherwise every occurrence is replaced.
    ASSERT_TRUE(bytes.contains(from)) << from.toStdString();
    writeXml(truth, bytes.replace(from, to));
}

void ExportTest::writeXml(const ExportTruth& truth, const QByteArray& bytes)
{
    QFile file(truth.xmlPath);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

std::unique_ptr<OCTDecoderHeidelbergXML> ExportTest::decode(const QString& xmlPath, const QString& seriesId,
                                                            bool& decoded)
{
    auto decoder = std::make_unique<OCTDecoderHeidelbergXML>();
    decoder->setUris({exportUri(xmlPath, seriesId)});
    decoded = decoder->decode();
    return decoder;
}

std::unique_ptr<OCTDecoderHeidelbergXML> ExportTest::decodeOrFail(const ExportTruth& truth)
{
    bool decoded = false;
    auto decoder = decode(truth.xmlPath, truth.seriesId, decoded);
    // EXPECT and not ASSERT, which cannot be used in a function that returns a value. The caller
    // therefore gets the decoder even after a failure.
    EXPECT_TRUE(decoded) << truth.xmlPath.toStdString();
    return decoder;
}

krv::URI exportUri(const QString& xmlPath, const QString& seriesId)
{
    return krv::URI("file", "", "hra", "", xmlPath, "seriesId=" + seriesId, "");
}

} // namespace krv::test
