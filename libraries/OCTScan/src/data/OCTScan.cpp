/*
 * Loads an OCT scan through the decoder that the first URI's codec scheme selects, and keeps the
 * decoded B-scans, pattern, anatomical target, localizer and meta information. ensureLoaded starts
 * doBinLoad, which decodes, has assemble build and check everything in a separate DecodedScan, and
 * only then copies the result into the members. The image getters read those members without
 * starting a load, so ensureLoaded has to come first. releaseDecoded empties the members again,
 * after which the next ensureLoaded decodes anew. In the KRV_OCT_CHECK calls the condition
 * describes the failure, not the expected state.
 */
#include "data/OCTScan.h"

#include "Base/CaFactory.h"
#include "IO/OCTDecoder.h"
#include "data/BScanCircular.h"
#include "data/BScanLine.h"
#include "data/OCTCheck.h"
#include "data/ScanClassification.h"
#include "krvBase/QtStreamOperators.h"

#include <iostream>
#include <memory>
#include <new>

using krv::oct::BScan;

namespace {

// Registers itself on construction under the id that OCTScan::classId returns, so that a scan can
// be created from its class id alone.
class OCTScanFactory : public CaFactory<Data>::Factory
{
public:
    OCTScanFactory() { Data::getFactory().registerFactory(OCTScan::classId(), this); }
    Data* createInstance() override { return new OCTScan; }
};

const char* const loadOperation = "OCTScan::doBinLoad";

// What one decode yields, assembled apart from the scan so that a refused
// export leaves the scan as it was.
struct DecodedScan
{
    // In the decoder's order: the position in this list is the B-scan index used in messages and
    // by getBScan.
    QList<QSharedPointer<BScan>> bScans;
    QSharedPointer<krv::oct::OCTScanPattern> scanPattern;
    QSharedPointer<krv::oct::AnatomicalTarget> anatomicalTarget;
    // Stays null when the decoder has no localizer.
    QSharedPointer<krv::oct::Localizer> localizer;
};

// Refused before the B-scan is built, so that the user learns which file
// failed and why, not only that a B-scan has no image.
void checkImageLoaded(const OCTDecoder& decoder, unsigned int index)
{
    // Fires only when the image is missing and the decoder has a reason for it. The reason is a
    // clause without a full stop, which the message puts after its colon.
    const QString problem = decoder.getBScanImageProblem(index);
    KRV_OCT_CHECK(decoder.getBScanImage(index).isNull() && !problem.isEmpty(), loadOperation,
                  QString("BScan %1 has no image: %2.").arg(index).arg(problem));
}

// The pattern alone decides the class: volume, single and star scans consist of line B-scans, a
// circular scan of circular ones. The meta information is set afterwards in one place for both.
QSharedPointer<BScan> makeBScan(const krv::oct::OCTScanPattern& pattern, const OCTDecoder& decoder,
                                unsigned int index)
{
    const auto positions = decoder.getBScanPositions(index);
    const double axialResolution = decoder.getBScanAxialResolution(index);
    const krv::ImagePtr image = decoder.getBScanImage(index);
    QSharedPointer<BScan> bScan;
    if (pattern == krv::oct::OCTScanPatternVolume() || pattern == krv::oct::OCTScanPatternSingleBScan()
        || pattern == krv::oct::OCTScanPatternStar()) {
        std::cout << "handling Volume or Single BScan" << std::endl;
        checkImageLoaded(decoder, index);
        // Refused here already so that the reason names the B-scan; the line
        // B-scan divides by (A-scans - 1).
        KRV_OCT_CHECK(!image.isNull() && image->getColumns() < 2, loadOperation,
                      QString("BScan %1 has fewer than two AScans.").arg(index));
        bScan.reset(new krv::oct::BScanLine(positions, axialResolution, image));
    } else if (pattern == krv::oct::OCTScanPatternCircularBScan()) {
        std::cout << "handling Circular BScan" << std::endl;
        // The count of A-scans is not tested here for circular scans; checkSameShape does it, as
        // it demands two of B-scan 0 and the same number of the others.
        checkImageLoaded(decoder, index);
        bScan.reset(new krv::oct::BScanCircular(positions, axialResolution, image));
    } else {
        // This branch must not reach the lines below: bScan is still null here and would be
        // dereferenced.
        KRV_OCT_NOT_IMPLEMENTED(loadOperation, QString("OCT of type %1 is not supported").arg(pattern.name()));
    }
    bScan->setMetaInfo(decoder.getBScanMetaInfo(index));
    return bScan;
}

// Later steps size their matrices from one B-scan and walk the others with
// them: every B-scan must have the first one's A-scans and rows.
void checkSameShape(const QList<QSharedPointer<BScan>>& bScans)
{
    // A scan without B-scans passes; front() on an empty list would be undefined.
    if (bScans.isEmpty())
        return;
    const krv::ImagePtr first = bScans.front()->getImage();
    KRV_OCT_CHECK(first->getColumns() < 2, loadOperation, "BScan 0 has fewer than two AScans.");
    // Example: if B-scan 0 has 512 A-scans and 496 rows and B-scan 2 has 768 and 496, the load is
    // refused with both pairs in the message.
    for (int i = 1; i < bScans.size(); ++i) {
        const krv::ImagePtr image = bScans.at(i)->getImage();
        KRV_OCT_CHECK(image->getColumns() != first->getColumns() || image->getRows() != first->getRows(),
                      loadOperation,
                      QString("BScan %1 has %2 AScans and %3 rows, but BScan 0 has %4 AScans and %5 rows.")
                          .arg(i)
                          .arg(image->getColumns())
                          .arg(image->getRows())
                          .arg(first->getColumns())
                          .arg(first->getRows()));
    }
}

// The pattern comes first because makeBScan depends on it, and the shapes are compared once all
// B-scans exist. Nothing here touches an OCTScan, so a failure halfway only discards the local
// result.
DecodedScan assemble(const OCTDecoder& decoder)
{
    DecodedScan scan;
    scan.scanPattern = krv::oct::scanPatternFromText(decoder.getScanPattern());
    for (unsigned int i = 0; i < decoder.getNumberOfBscans(); ++i)
        scan.bScans.append(makeBScan(*scan.scanPattern, decoder, i));
    checkSameShape(scan.bScans);
    scan.anatomicalTarget = krv::oct::anatomicalTargetFromText(decoder.getAnatomicalTarget());
    if (decoder.hasLocalizer()) {
        scan.localizer.reset(new krv::oct::Localizer);
        scan.localizer->setImage(decoder.getLocalizerImage());
        scan.localizer->setMetaInfo(decoder.getLocalizerMetaInfo());
        scan.localizer->setSpacing(decoder.getLocalizerSpacing());
    }
    return scan;
}

} // namespace

KRV_FACTORY_REGISTRATION(OCTScanFactory)

OCTScan::OCTScan() : Data(QString()), m_scanPattern(new krv::oct::OCTScanPatternUnknown) {}

OCTScan::~OCTScan() = default;

_krv::StringMixer OCTScan::classId()
{
    return "OCTScan";
}

_krv::StringMixer OCTScan::getClassId() const
{
    return classId();
}

// Accepts the scan's own id and, through the base class, the ids that Data answers to.
bool OCTScan::isA(const _krv::StringMixer& id) const
{
    return id == classId() || Data::isA(id);
}

// Decodes once and then does nothing until releaseDecoded resets the flag. As doBinLoad sets the
// flag last, a load that failed is tried again on the next call.
void OCTScan::ensureLoaded()
{
    if (!m_loaded)
        doBinLoad();
}

// Does not look at m_loaded, so a direct call decodes again even when the scan is loaded.
void OCTScan::doBinLoad()
{
    const std::vector<krv::URI> uris = getUris();
    KRV_OCT_CHECK(uris.empty(), loadOperation, "no URI set!");
    // Only the first URI chooses the decoder, but the decoder is given all of them.
    const std::unique_ptr<OCTDecoder> decoder = OCTDecoder::getOCTDecoder(uris.front().codecScheme());
    KRV_OCT_CHECK(!decoder, loadOperation, "Could not get a decent decoder.");
    decoder->setUris(uris);
    const bool decoded = decoder->decode();
    // Fetched before the check because the message prefers the decoder's own reason and names the
    // URI only when there is none.
    const QString problem = decoder->getProblem();
    KRV_OCT_CHECK(!decoded, loadOperation,
                  problem.isEmpty() ? QString("Could not decode OCT with URIs %1").arg(uris.front().toString())
                                    : QString("The OCT cannot be loaded: %1.").arg(problem));

    std::cout << "OCTScan meta info size: " << decoder->getMetaInfo().size() << std::endl;
    std::cout << "OCTScan scan pattern: " << decoder->getScanPattern() << std::endl;
    std::cout << "OCTScan anatomical target: " << decoder->getAnatomicalTarget() << std::endl;
    std::cout << "found " << decoder->getNumberOfBscans() << std::endl;
    std::cout << "detecting type ob CScan: " << std::endl;

    DecodedScan scan;
    // Building the B-scans can exhaust the memory even after decode() succeeded; it is reported
    // like the other load failures, with the URI, and not passed on as a bare bad_alloc.
    try {
        scan = assemble(*decoder);
    } catch (const std::bad_alloc&) {
        krv::oct::detail::failCheck(
            __FILE__, loadOperation,
            QString("The memory ran out while the OCT with URIs %1 was loaded.").arg(uris.front().toString()));
    }
    // From here on the result is taken over; the checks that can refuse the export have all run by
    // now.
    m_metaInfo = decoder->getMetaInfo();
    m_bScans = scan.bScans;
    m_scanPattern = scan.scanPattern;
    m_anatomicalTarget = scan.anatomicalTarget;
    // Without a localizer in the result the member keeps what it held.
    if (scan.localizer)
        m_localizer = scan.localizer;
    m_loaded = true;
}

// The pattern goes back to unknown, not to null, as in a newly constructed scan. B-scans that a
// caller still holds through a QSharedPointer live on.
void OCTScan::releaseDecoded()
{
    m_bScans.clear();
    m_scanPattern.reset(new krv::oct::OCTScanPatternUnknown);
    m_localizer.reset();
    m_metaInfo.clear();
    m_anatomicalTarget.reset();
    m_loaded = false;
}

QSharedPointer<krv::oct::BScan> OCTScan::getBScan(unsigned int index) const
{
    // A negative int passed as index arrives as a huge unsigned value and is refused here too. The
    // check also has to precede the cast, since QList takes an int.
    KRV_OCT_CHECK(index >= getNrOfBScans(), "OCTScan::getBScan", "index out of bounds");
    return m_bScans.at(static_cast<int>(index));
}

// A null B-scan yields a null image instead of being skipped, so list positions still match B-scan
// indexes.
QList<krv::ImagePtr> OCTScan::getBScanImages() const
{
    QList<krv::ImagePtr> images;
    for (const auto& bScan : m_bScans)
        images.append(bScan ? bScan->getImage() : krv::ImagePtr());
    return images;
}

// The strict counterpart of getBScanImages: a null B-scan is an error here, not a null entry.
QList<krv::ImagePtr> OCTScan::getBScanImagesConst() const
{
    QList<krv::ImagePtr> images;
    for (int i = 0; i < m_bScans.size(); ++i) {
        KRV_OCT_CHECK(m_bScans.at(i).isNull(), "OCTScan::getBScanImagesConst", QString("BScan %1 is null").arg(i));
        images.append(m_bScans.at(i)->getImage());
    }
    return images;
}

// Scales each B-scan in index order; the first one that fails ends the whole call, so no partial
// list is returned.
QList<krv::ImagePtr> OCTScan::getBScanImagesCoarse(double scaleX, double scaleY) const
{
    QList<krv::ImagePtr> images;
    for (unsigned int i = 0; i < getNrOfBScans(); ++i)
        images.append(getBScanImageCoarse(i, scaleX, scaleY));
    return images;
}

krv::ImagePtr OCTScan::getBScanImageCoarse(unsigned int index, double scaleX, double scaleY) const
{
    // getBScan has already refused an index out of range, so the check below concerns only a null
    // entry in the list.
    const QSharedPointer<BScan> bScan = getBScan(index);
    KRV_OCT_CHECK(bScan.isNull(), "OCTScan::getBScanImagesCoarse", QString("BScan %1 is null").arg(index));
    return bScan->getScaledImage(scaleX, scaleY);
}
