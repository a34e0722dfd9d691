#include "layerSeg/LayerDistributionUtils.h"

#include "layerSeg/LayerDistribution.h"
#include "layerSeg/LayerDistributionReader.h"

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
    LayerDistributionReader::readResource(resizing(distributions), storing(distributions));
}

void LayerDistributionUtils::loadFromDevice(QIODevice& device, const QString& path, Distributions& distributions)
{
    LayerDistributionReader::readDevice(device, path, resizing(distributions), storing(distributions));
}

} // namespace krv::oct
