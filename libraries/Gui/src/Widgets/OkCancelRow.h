#pragma once

class QBoxLayout;
class QDialog;

namespace krv {

// The button that answers Return and Enter when the keyboard is on
// neither button of the row.
enum class OkCancelDefault { Ok, Cancel };

// Appends to the dialog's layout the row of the small dialogs: a spacing
// of 2 pixels, then an "Ok" tool button that accepts the dialog and a
// "Cancel" tool button that rejects it, each with its icon. Tool buttons
// are no default buttons of a dialog: Return and Enter that reach the
// dialog press the row's button that has the keyboard, else the default
// one, which also has the keyboard when the dialog opens unless the dialog
// gives it to another of its widgets.
void addOkCancelRow(QDialog* dialog, QBoxLayout* layout, OkCancelDefault byDefault);

} // namespace krv
