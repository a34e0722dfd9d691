#pragma once

#include "data/LayerName.h"

#include <QWidget>

class QCheckBox;

namespace krv::oct {

// A check box with a layer's short name on a background that fades from the
// layer's colour to transparent; it says when the user shows or hides the
// layer.
class LayerVisibilityCheckBox : public QWidget
{
    Q_OBJECT

public:
    // Throws krv::Assertion for a null layer name. The box starts checked
    // when the layer is visible by default.
    explicit LayerVisibilityCheckBox(LayerNamePtr layerName, QWidget* parent = nullptr);
    ~LayerVisibilityCheckBox() override;

    QCheckBox* checkBox() const { return m_checkBox; }

signals:
    void visibilityChanged(LayerNamePtr layerName, bool visible);

public slots:
    void stateChanged(int state);

private:
    LayerNamePtr m_layerName;
    QCheckBox* m_checkBox;
};

} // namespace krv::oct
