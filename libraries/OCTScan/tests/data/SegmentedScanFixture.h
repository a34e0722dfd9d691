#pragma once

#include "data/OCTScan.h"
#include "data/OCTScanSegmentation.h"

#include "DynamicMatrix.h"

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <vector>

namespace krv::test {

// Small scans with segmentations built in memory, and a temporary folder to
// export them into.
class SegmentedScanTest : public ::testing::Test
{
protected:
    using Rows = std::vector<std::vector<unsigned short>>;

    void SetUp() override;

    // A Volume scan of bScans x aScans x rows whose pixel (column c, row r)
    // of B-scan z is (c + 3 r + 50 z) % 256: every B-scan differs.
    static OCTScanPtr makeScan(int bScans, int aScans, int rows, double axialResolution = 0.0039);
    // An empty segmentation of the scan.
    static OCTScanSegPtr segment(const OCTScanPtr& scan);
    // Stores the boundary rows (one row per B-scan) under the layer id.
    static void setLayer(const OCTScanSegPtr& segmentation, const QString& id, const Rows& rows);
    static void maskAScan(const OCTScanSegPtr& segmentation, unsigned bScan, unsigned aScan);

    QString folder() const { return m_dir.path(); }
    QString path(const QString& name) const { return m_dir.path() + "/" + name; }
    static QByteArray contentOf(const QString& path);
    // Names of the files in the folder, sorted.
    QStringList files() const;

private:
    QTemporaryDir m_dir;
};

} // namespace krv::test
