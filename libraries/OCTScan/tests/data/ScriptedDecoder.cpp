/*
 * Serves decoding results prepared by a test instead of parsing a file. A test calls registerOnce,
 * fills script(), and then loads a scan whose URI names the codec; the factory creates a decoder
 * whose decode() copies the script into its result members. The script, the decode counter and the
 * last URIs are function-local statics, so they outlive a single test and carry over to the next
 * one in the same process.
 */
#include "ScriptedDecoder.h"

#include "Base/CaFactory.h"

namespace krv::test {

namespace {

int& counter()
{
    // Nothing resets this count, so a test has to compare values taken before and after.
    static int count = 0;
    return count;
}

class ScriptedDecoderFactory : public CaFactory<OCTDecoder>::Factory
{
public:
    OCTDecoder* createInstance() override { return new ScriptedDecoder; }
};

} // namespace

void ScriptedDecoder::registerOnce()
{
    // The initialiser of a local static runs once, which makes repeated calls from many tests
    // harmless.
    static const bool registered = [] {
        auto factory = std::make_unique<ScriptedDecoderFactory>();
        // Ownership passes to the registry only if it accepts the factory; otherwise the
        // unique_ptr deletes it.
        if (OCTDecoder::getFactory().registerFactory(key, factory.get()))
            static_cast<void>(factory.release());
        return true;
    }();
    static_cast<void>(registered);
}

ScriptedDecode& ScriptedDecoder::script()
{
    static ScriptedDecode current;
    return current;
}

int ScriptedDecoder::decodeCount()
{
    return counter();
}

std::vector<krv::URI>& ScriptedDecoder::lastUris()
{
    static std::vector<krv::URI> uris;
    return uris;
}

bool ScriptedDecoder::decode()
{
    // Counting and recording the URIs come before the success check, so a scripted failure is seen
    // as a decode too.
    ++counter();
    lastUris() = uris();
    const ScriptedDecode& s = script();
    if (!s.succeeds)
        return false;
    m_scanPattern = s.scanPattern;
    m_anatomicalTarget = s.anatomicalTarget;
    m_metaInfo = s.metaInfo;
    m_localizerImage = s.localizerImage;
    m_localizerSpacing = s.localizerSpacing;
    // Copies the list of image pointers, not the pixels: two decodes of one script hand out the
    // same images.
    m_bScanImages = s.images;
    m_bScanPositions = s.positions;
    m_bScanAxialResolutions = s.axialResolutions;
    // One entry per image, numbered from 0, so three images get the Ids 0, 1 and 2.
    for (int i = 0; i < s.images.size(); ++i)
        m_bScanMetaInfo.append(MetaInfo{{"Id", i}});
    return true;
}

krv::ImagePtr makeGreyImage(int columns, int rows)
{
    krv::ImagePtr image = krv::Image::create(krv::ImageBase::UInt8, krv::Vector3<int>(columns, rows, 1));
    auto* pixels = static_cast<unsigned char*>(image->getData());
    for (int row = 0; row < rows; ++row)
        for (int column = 0; column < columns; ++column)
            pixels[row * columns + column] = static_cast<unsigned char>((column + row) % 256);
    return image;
}

QList<krv::Vector2<double>> linePositions(const krv::Vector2<double>& start, const krv::Vector2<double>& step,
                                          int count)
{
    QList<krv::Vector2<double>> positions;
    // Each position is computed from start, so rounding does not build up. A count of 0 gives an
    // empty list.
    for (int i = 0; i < count; ++i)
        positions.append(start + step * double(i));
    return positions;
}

ScriptedDecode volumeScript(int bScans, int aScans, int rows, const krv::Vector2<double>& origin,
                            const krv::Vector2<double>& aStep, const krv::Vector2<double>& bStep,
                            double axialResolution)
{
    ScriptedDecode s;
    s.scanPattern = "Volume";
    s.anatomicalTarget = "OD";
    for (int i = 0; i < bScans; ++i) {
        s.images.append(makeGreyImage(aScans, rows));
        s.positions.append(linePositions(origin + bStep * double(i), aStep, aScans));
        s.axialResolutions.append(axialResolution);
    }
    return s;
}

} // namespace krv::test
