#include "layerSeg/LayerDistributionUtils.h"

#include "layerSeg/LayerDistribution.h"
#include "layerSeg/LayerDistributionReader.h"

#include <mutex>

namespace krv::oct {

namespace {

LayerDistributionReader::CountFunction resizing(LayerDistributionUtils::Distributions& distributions)
{
    return [&distributions](int count) {
        distributions.clear();
        distributions.resize(count);
    };
}

LayerDistributionReader::StoreFunction storing(LayerDistributionUtils::Distributions& distributions)
{
    return [&distributions](int index, LayerDistributionData&& data) {
        distributions[index] = QSharedPointer<LayerDistribution>::create(data.mean, data.variance, data.spacing,
                                                                         data.foveaOffset, data.topLayerName,
                                                                         data.bottomLayerName);
    };
}

} // namespace

void LayerDistributionUtils::loadFromXML(Distributions& distributions)
{
    // The embedded model cannot change while the program runs, and parsing
    // its 12 MB took most of a second per step: it is read on first use and
    // its distributions, which nothing modifies, are shared by every later
    // call, from any thread. A failed read is not kept, so the next call
    // tries again.
    static std::mutex mutex;
    static Distributions model;
    const std::lock_guard<std::mutex> lock(mutex);
    if (model.isEmpty()) {
        Distributions read;
        try {
            LayerDistributionReader::readResource(resizing(read), storing(read));
        } catch (...) {
            distributions = read;
            throw;
        }
        model = read;
    }
    distributions = model;
}

void LayerDistributionUtils::loadFromDevice(QIODevice& device, const QString& path, Distributions& distributions)
{
    LayerDistributionReader::readDevice(device, path, resizing(distributions), storing(distributions));
}

} // namespace krv::oct
