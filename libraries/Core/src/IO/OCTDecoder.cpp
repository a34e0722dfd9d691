/*
 * Hands out what a concrete decoder stored per B-scan, and makes decoders by codec name. The
 * indexed getters share one path: listIndex turns the unsigned index into a list position, and
 * QList::value answers a position outside the list with a default-constructed element.
 * getOCTDecoder looks the codec up in the one registry that getFactory owns.
 */
#include "IO/OCTDecoder.h"

#include "Base/CaFactory.h"
#include "krvBase/QtStreamOperators.h"

#include <iostream>
#include <limits>

namespace {

// QList indices are ints: an index beyond them is out of range too.
int listIndex(unsigned int index)
{
    // 2147483647 stays as it is, 2147483648 becomes -1, which lies outside any list.
    return index > static_cast<unsigned int>(std::numeric_limits<int>::max()) ? -1 : static_cast<int>(index);
}

} // namespace

OCTDecoder::OCTDecoder() = default;

OCTDecoder::~OCTDecoder() = default;

krv::ImagePtr OCTDecoder::getBScanImage(unsigned int index) const
{
    return m_bScanImages.value(listIndex(index));
}

QList<krv::Vector2<double>> OCTDecoder::getBScanPositions(unsigned int index) const
{
    return m_bScanPositions.value(listIndex(index));
}

double OCTDecoder::getBScanAxialResolution(unsigned int index) const
{
    return m_bScanAxialResolutions.value(listIndex(index));
}

OCTDecoder::MetaInfo OCTDecoder::getBScanMetaInfo(unsigned int index) const
{
    return m_bScanMetaInfo.value(listIndex(index));
}

QString OCTDecoder::getBScanImageProblem(unsigned int index) const
{
    return m_bScanImageProblems.value(listIndex(index));
}

CaFactory<OCTDecoder, void>& OCTDecoder::getFactory()
{
    // Built at the first call, so code that registers a decoder during static initialisation finds
    // it ready.
    static CaFactory<OCTDecoder, void> registry;
    return registry;
}

std::unique_ptr<OCTDecoder> OCTDecoder::getOCTDecoder(const QString& codec)
{
    std::cout << "getting oct decoder for codec: " << codec << std::endl;
    return getFactory().create(codec);
}
