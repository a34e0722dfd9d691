#pragma once

#include "data/OCTScan.h"

#include "ImageLib/Vector2.h"

#include <functional>

namespace krv::oct::test {

// How the test decoder lays out a scan: B-scan b, A-scan a lies at
// origin + a * aScanStep + b * bScanStep on the localizer.
struct TestScanLayout
{
    QString pattern = QStringLiteral("Volume");
    int bScans = 3;
    int aScans = 8;
    int rows = 16;
    krv::Vector2<double> origin{0.0, 0.0};
    krv::Vector2<double> aScanStep{0.01, 0.0};
    krv::Vector2<double> bScanStep{0.0, 0.1};
    double axialResolution = 0.0039;
    // A-scans of the last B-scan, when it is to differ from the others.
    int lastBScanAScans = -1;
};

// A scan decoded from a layout by a decoder registered for tests; not yet
// loaded: its pixels are decoded on first use, as for a real export.
OCTScanPtr makeScan(const TestScanLayout& layout);
OCTScanPtr makeLineScan(int bScans, int aScans);

} // namespace krv::oct::test
