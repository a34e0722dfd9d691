#pragma once

#include <QSharedPointer>
#include <QString>
#include <QVector>

class QIODevice;

namespace krv::oct {

class LayerDistribution;

// Loads the layer-distance prior model compiled into the program.
class LayerDistributionUtils
{
public:
    using Distributions = QVector<QSharedPointer<LayerDistribution>>;

    // Replaces the contents of distributions with one distribution per
    // surface pair of the model at ":/layerDistribution/distributionsXML.xml",
    // in document order. The model is parsed once per process; every call
    // shares the same distributions, which must not be changed. Throws
    // krv::Assertion when the model cannot be read; the distributions read
    // before the failure stay.
    static void loadFromXML(Distributions& distributions);

    // The same from a model document on a device open for reading; path
    // names it in messages.
    static void loadFromDevice(QIODevice& device, const QString& path, Distributions& distributions);
};

} // namespace krv::oct
