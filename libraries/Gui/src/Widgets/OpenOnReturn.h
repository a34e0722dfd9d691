#pragma once

#include "krvGuiExport.h"

#include <functional>

class QAbstractItemView;
class QModelIndex;

namespace krv {

// Return and Enter on the view open its current item as a double click on
// it does: open is called with the current index, and the key goes no
// further. Without a current item, or from an editor or a widget in a
// cell, the key goes on as before. The view's own activation is not used: under some
// styles a single click activates, and a double click activates too.
KRV_GUI_EXPORT void openOnReturn(QAbstractItemView* view, std::function<void(const QModelIndex&)> open);

} // namespace krv
