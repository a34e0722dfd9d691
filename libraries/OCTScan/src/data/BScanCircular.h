#pragma once

#include "data/BScan.h"

namespace krv::oct {

// A B-scan taken along a closed circle on the fundus.
class BScanCircular : public BScan
{
    Q_OBJECT

public:
    BScanCircular(const Positions& positions, double axialResolution, krv::ImagePtr image);
    ~BScanCircular() override;

    QSharedPointer<BScan> clone() const override;
    bool isValid() const override { return true; }

private:
    BScanCircular();
};

} // namespace krv::oct
