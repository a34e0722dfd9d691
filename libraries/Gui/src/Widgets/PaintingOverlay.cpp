/*
 * Defines only construction and destruction; subclasses supply the drawing through paint().
 */
#include "Widgets/PaintingOverlay.h"

namespace krv {

PaintingOverlay::PaintingOverlay(QObject* parent)
    : QObject(parent)
{
}

PaintingOverlay::~PaintingOverlay() = default;

} // namespace krv
