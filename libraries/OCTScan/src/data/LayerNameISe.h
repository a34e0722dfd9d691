/*
 * Declares the ISe boundary, which keeps the base class's defaults of being visible and
 * exportable.
 */
#pragma once

#include "data/LayerName.h"

namespace krv::oct {

class LayerNameISe : public LayerName
{
public:
    QString getId() const override;
    QString getShortName() const override;
    QString getLongName() const override;
    QColor getColor() const override;
    float getDepthOrder() const override;
};

} // namespace krv::oct
