#pragma once

#include <QString>

class QGridLayout;
class QLabel;

namespace krv {

// One line of the information panels: a caption in column 0 and its value
// in column 1.
struct InfoRow
{
    QLabel* caption;
    QLabel* value;
};

// Adds the row with an empty plain-text value at the grid's row, a value too
// long for its room shown cut (QtElidedLabel); the labels become children of
// the grid's widget.
InfoRow addInfoRow(QGridLayout* grid, int row, const QString& caption);
// The same for a value that the program writes and whose length it bounds
// (a date and time): shown whole, the panel as wide as it needs.
InfoRow addWholeInfoRow(QGridLayout* grid, int row, const QString& caption);

} // namespace krv
