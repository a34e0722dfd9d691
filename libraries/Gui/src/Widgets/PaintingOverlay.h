#pragma once

#include "krvGuiExport.h"

#include <QObject>

class QPainter;

namespace krv {

// Content drawn over the picture of an image widget, in the picture's pixel
// coordinates: the painter's window is the image's pixel rectangle. Emit
// overlayChanged() when the content changes; the widget then repaints.
class KRV_GUI_EXPORT PaintingOverlay : public QObject
{
    Q_OBJECT

public:
    explicit PaintingOverlay(QObject* parent = nullptr);
    ~PaintingOverlay() override;

    virtual void paint(QPainter& painter) = 0;

signals:
    void overlayChanged();
};

} // namespace krv
