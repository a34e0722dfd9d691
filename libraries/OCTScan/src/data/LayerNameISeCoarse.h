#pragma once

#include "data/LayerName.h"

namespace krv::oct {

// Intermediate result of the coarse step; sorts after every final boundary
// and is neither shown at start nor exported.
class LayerNameISeCoarse : public LayerName
{
public:
    QString getId() const override;
    QString getShortName() const override;
    QString getLongName() const override;
    QColor getColor() const override;
    float getDepthOrder() const override;
    bool isVisibleByDefault() const override;
    bool isExportable() const override;
};

} // namespace krv::oct
