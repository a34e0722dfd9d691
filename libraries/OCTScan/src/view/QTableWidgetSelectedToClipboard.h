#pragma once

#include <QTableWidget>

class QKeyEvent;

namespace krv::oct {

// A table whose selected cells go to the clipboard on Ctrl+C as text that
// spreadsheets paste cell by cell: cells of a row separated by tabs, rows by
// line breaks, no headers and no line break at the end.
class QTableWidgetSelectedToClipboard : public QTableWidget
{
    Q_OBJECT

public:
    // One contiguous block of single cells can be selected.
    QTableWidgetSelectedToClipboard(int rows, int columns, QWidget* parent = nullptr);
    ~QTableWidgetSelectedToClipboard() override;

    // Puts the selected cells on the clipboard; an empty text when nothing
    // is selected.
    virtual void copySelectionToClipboard();

    // The selected cells as copySelectionToClipboard puts them.
    QString selectedText() const;

public slots:
    // Every cell that has an item reads "-" (no value).
    void clearAllMeasurements();

protected:
    // Ctrl+C with no other modifier copies; every other key is the view's.
    void keyPressEvent(QKeyEvent* event) override;
};

} // namespace krv::oct
