#pragma once

#include "data/LayerName.h"

namespace krv::oct {

// The answer for ids that name no boundary; keeps the base class's colour,
// depth and flags.
class LayerNameInvalid : public LayerName
{
public:
    QString getId() const override;
    QString getShortName() const override;
    QString getLongName() const override;
};

} // namespace krv::oct
