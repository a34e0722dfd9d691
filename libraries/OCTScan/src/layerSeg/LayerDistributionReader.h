#pragma once

#include "Vector2d.h"
#include "Vector3d.h"

#include <QString>
#include <QVector>

#include <functional>

class QByteArray;
class QIODevice;

namespace krv::oct {

// One distribution of the layer-distance prior model as the model document
// gives it, in the units and the row order a krv::oct::LayerDistribution is
// constructed with.
struct LayerDistributionData
{
    QVector<QVector<double>> mean;       // millimetres
    QVector<QVector<double>> variance;   // square millimetres
    Vector3d spacing;                    // column, row, row spacing in millimetres
    ::Vector2d foveaOffset;                // row-direction, then column-direction offset in millimetres
    QString topLayerName;
    QString bottomLayerName;
};

// Reads the layer-distance prior model (an XML document) into one
// LayerDistributionData per distribution, in document order. Failures throw
// krv::Assertion with the loader's method name; some print a line first.
class LayerDistributionReader
{
public:
    // Called once with the number of distributions, before the first one.
    using CountFunction = std::function<void(int count)>;
    // Called with each distribution's index and data as soon as it is read;
    // a later distribution may still fail.
    using StoreFunction = std::function<void(int index, LayerDistributionData&& data)>;

    // The model compiled into the program at ":/layerDistribution/distributionsXML.xml".
    static void readResource(const CountFunction& count, const StoreFunction& store);
    // A model document read whole from a device open for reading; path
    // names it in messages.
    static void readDevice(QIODevice& device, const QString& path, const CountFunction& count,
                           const StoreFunction& store);

private:
    static void readContent(const QByteArray& content, const QString& path, const CountFunction& count,
                            const StoreFunction& store);
};

} // namespace krv::oct
