/*
 * Makes scans without files on disk. makeScan() puts the layout into a process-wide map under a
 * new path and gives the scan a URI with that path and a scheme of its own. When the scan is
 * loaded, the decoder registered for the scheme looks the layout up by the path and builds images
 * and positions from it. The layout therefore has to be in the map, and the decoder registered,
 * before the first load.
 */
#include "TestScans.h"

#include "Base/CaFactory.h"
#include "Base/URI.h"
#include "IO/OCTDecoder.h"
#include "ImageLib/Image.h"

#include <QMap>

namespace krv::oct::test {

namespace {

const QString kScheme = QStringLiteral("segtestoct");

QMap<QString, TestScanLayout>& layouts()
{
    static QMap<QString, TestScanLayout> byPath;
    return byPath;
}

class TestOCTDecoder : public OCTDecoder
{
public:
    // Appends exactly one entry per B-scan to each list, so the same index fits all of them. An
    // empty URI list or an unknown path makes the decoding fail. The pixels are given no values
    // here.
    bool decode() override
    {
        if (uris().empty())
            return false;
        const QString path = uris().front().path();
        if (!layouts().contains(path))
            return false;
        const TestScanLayout layout = layouts().value(path);
        m_scanPattern = layout.pattern;
        m_anatomicalTarget = QStringLiteral("OD");
        for (int b = 0; b < layout.bScans; ++b) {
            // Any value from 0 up replaces the width of the last B-scan: 3 B-scans of 8 A-scans
            // with a last one of 5 give widths 8, 8 and 5.
            const int aScans = b == layout.bScans - 1 && layout.lastBScanAScans >= 0
                                   ? layout.lastBScanAScans
                                   : layout.aScans;
            auto image = krv::Image::create(krv::ImageBase::UInt8,
                                            krv::Vector3<int>(aScans, layout.rows, 1));
            // The lateral spacing is the length of the step, so it is also right for slanted
            // B-scans: a step of (0.03, 0.04) gives 0.05.
            image->setSpacing(krv::Vector3<double>(std::hypot(layout.aScanStep.x, layout.aScanStep.y),
                                                   layout.axialResolution, 1.0));
            QList<krv::Vector2<double>> positions;
            for (int a = 0; a < aScans; ++a)
                positions.append(layout.origin + layout.aScanStep * double(a)
                                 + layout.bScanStep * double(b));
            m_bScanImages.append(image);
            m_bScanPositions.append(positions);
            m_bScanAxialResolutions.append(layout.axialResolution);
            m_bScanMetaInfo.append(MetaInfo());
        }
        return true;
    }
};

class TestOCTDecoderFactory : public CaFactory<OCTDecoder>::Factory
{
public:
    OCTDecoder* createInstance() override { return new TestOCTDecoder; }
};

void registerDecoder()
{
    // The initialiser of a local static runs once, so repeated calls of makeScan() register one
    // factory.
    static const bool registered = [] {
        auto factory = std::make_unique<TestOCTDecoderFactory>();
        // Ownership is given up only if the registration succeeds; otherwise the unique_ptr
        // deletes the factory.
        if (OCTDecoder::getFactory().registerFactory(kScheme, factory.get()))
            static_cast<void>(factory.release());
        return true;
    }();
    static_cast<void>(registered);
}

} // namespace

OCTScanPtr makeScan(const TestScanLayout& layout)
{
    registerDecoder();
    // Entries are never removed, so the size of the map is a number that no earlier path has used.
    const QString path = QStringLiteral("/test-scans/%1").arg(layouts().size());
    layouts().insert(path, layout);
    OCTScanPtr scan(new OCTScan);
    scan->setUri(QStringLiteral("OCTScanURI"), krv::URI::createFileURI(kScheme, path));
    return scan;
}

OCTScanPtr makeLineScan(int bScans, int aScans)
{
    TestScanLayout layout;
    layout.bScans = bScans;
    layout.aScans = aScans;
    return makeScan(layout);
}

} // namespace krv::oct::test
