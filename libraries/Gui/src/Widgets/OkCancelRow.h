#pragma once

class QBoxLayout;
class QDialog;

namespace krv {

// Appends to the dialog's layout the row of the small dialogs: a spacing
// of 2 pixels, then an "Ok" tool button that accepts the dialog and a
// "Cancel" tool button that rejects it, each with its icon.
void addOkCancelRow(QDialog* dialog, QBoxLayout* layout);

} // namespace krv
