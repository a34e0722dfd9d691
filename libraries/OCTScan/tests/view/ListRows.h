#pragma once

#include <QString>
#include <QStringList>

class QListWidget;

namespace krv::oct::test {

QStringList textsOf(const QListWidget& list);
// The row showing the text; -1 when none does.
int rowOf(const QListWidget& list, const QString& text);

// A click, or a double click, on a row as the window system delivers it: a
// double click is a press and a release followed by a double-click event in
// place of the second press, and a release.
void clickRow(QListWidget& list, int row, bool twice = false);

} // namespace krv::oct::test
