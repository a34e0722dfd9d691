#pragma once

#include "IO/OCTDecoder.h"
#include "ImageLib/Image.h"
#include "ImageLib/Vector2.h"

#include <QList>
#include <QString>

#include <vector>

namespace krv::test {

// What the scripted decoder hands out on its next decode.
struct ScriptedDecode
{
    bool succeeds = true;
    QString scanPattern;
    QString anatomicalTarget;
    OCTDecoder::MetaInfo metaInfo;
    krv::ImagePtr localizerImage;
    krv::Vector2<double> localizerSpacing;
    QList<krv::ImagePtr> images;
    QList<QList<krv::Vector2<double>>> positions;
    QList<double> axialResolutions;
};

// An OCT decoder under the codec key "octtest" that returns the results a
// test scripted, and counts its decodes.
class ScriptedDecoder : public OCTDecoder
{
public:
    static constexpr const char* key = "octtest";

    static void registerOnce();
    static ScriptedDecode& script();
    static int decodeCount();
    static std::vector<krv::URI>& lastUris();

    bool decode() override;
};

// An 8-bit grey image whose pixel at (column, row) is (column + row) % 256.
krv::ImagePtr makeGreyImage(int columns, int rows);

// positions of a straight B-scan from start in steps of step.
QList<krv::Vector2<double>> linePositions(const krv::Vector2<double>& start, const krv::Vector2<double>& step,
                                          int count);

// A script of a Volume scan of bScans x aScans x rows whose A-scans go along
// aStep and whose B-scans along bStep, starting at origin.
ScriptedDecode volumeScript(int bScans, int aScans, int rows, const krv::Vector2<double>& origin,
                            const krv::Vector2<double>& aStep, const krv::Vector2<double>& bStep,
                            double axialResolution = 0.0039);

} // namespace krv::test
