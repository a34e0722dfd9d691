#pragma once

#include "data/LayerName.h"

#include "DynamicVector.h"

#include <QList>
#include <QObject>

#include <memory>

namespace krv::oct {

// One boundary on one B-scan: an axial position (image row) per A-scan.
// The editor's graphics item writes edited positions through the slots; the
// connections are made by the signature texts, so those must not change.
class BScanSegmentationLayer : public QObject
{
    Q_OBJECT

public:
    // Only for a layer that setLayerData fills at once.
    BScanSegmentationLayer();
    BScanSegmentationLayer(const krv::DynamicVector<unsigned short>& positions, LayerNamePtr name);
    ~BScanSegmentationLayer() override;

    void setLayerData(const krv::DynamicVector<unsigned short>& positions, LayerNamePtr name);
    krv::DynamicVector<unsigned short> getLayerData() const;
    LayerNamePtr getLayerName() const;
    unsigned int getNrOfValues() const;

public slots:
    // Stores the low 16 bits of value at index.
    void changedLayerSegmentationGI(int index, int value);
    // Stores the low 16 bits of each value at its index; nothing is written
    // unless every index lies inside the layer.
    void changedLayerSegmentationGI(QList<int> indices, QList<int> values);

signals:
    void bScanLayerChanged(int index, int value);
    void bScanLayerChanged(QList<int> indices, QList<int> values);
    void activated();
    void deactivated();

private:
    void checkIndex(int index) const;

    krv::DynamicVector<unsigned short> m_positions;
    LayerNamePtr m_layerName;
};

using BScanSegmentationLayerPtr = std::shared_ptr<BScanSegmentationLayer>;

} // namespace krv::oct
