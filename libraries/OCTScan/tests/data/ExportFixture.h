#pragma once

#include "SyntheticExport.h"
#include "data/OCTDecoderHeidelbergXML.h"

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace krv::test {

// A temporary folder with a synthetic export in its subfolder "export", and
// the means to tamper with the export's XML and decode it.
class ExportTest : public ::testing::Test
{
protected:
    void SetUp() override;

    QString root() const { return m_root.path(); }
    QString exportFolder() const { return m_root.path() + "/export"; }

    // Writes the export of shape; its XML lies at truth.xmlPath.
    ExportTruth writeExport(const ExportShape& shape);
    // Replaces every occurrence of from by to in the XML file.
    void editXml(const ExportTruth& truth, const QByteArray& from, const QByteArray& to);
    void writeXml(const ExportTruth& truth, const QByteArray& bytes);

    // A decoder that has decoded the series of the export's XML file;
    // decoded tells whether decode() returned true.
    std::unique_ptr<OCTDecoderHeidelbergXML> decode(const QString& xmlPath, const QString& seriesId, bool& decoded);
    std::unique_ptr<OCTDecoderHeidelbergXML> decodeOrFail(const ExportTruth& truth);

private:
    QTemporaryDir m_root;
};

// The URI of an OCT scan of the export file and series.
krv::URI exportUri(const QString& xmlPath, const QString& seriesId);

} // namespace krv::test
