/*
 * A table that turns its selected cells into tab-separated text. Ctrl+C reaches
 * copySelectionToClipboard through keyPressEvent, and selectedText builds the text by walking the
 * whole grid row by row.
 */
#include "view/QTableWidgetSelectedToClipboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QKeyEvent>

#include <iostream>

namespace krv::oct {

QTableWidgetSelectedToClipboard::QTableWidgetSelectedToClipboard(int rows, int columns, QWidget* parent)
    : QTableWidget(rows, columns, parent)
{
    setSelectionBehavior(QAbstractItemView::SelectItems);
    setSelectionMode(QAbstractItemView::ContiguousSelection);
    // The arrows go from cell to cell; Tab leaves the table, which would
    // otherwise keep the keyboard for good.
    setTabKeyNavigation(false);
}

QTableWidgetSelectedToClipboard::~QTableWidgetSelectedToClipboard() = default;

void QTableWidgetSelectedToClipboard::clearAllMeasurements()
{
    for (int row = 0; row < rowCount(); ++row) {
        for (int column = 0; column < columnCount(); ++column) {
            // Cells that were never given an item return null and are passed over; no items are
            // created for them.
            if (QTableWidgetItem* cell = item(row, column))
                cell->setText(QStringLiteral("-"));
        }
    }
}

QString QTableWidgetSelectedToClipboard::selectedText() const
{
    QString text;
    bool anyCopied = false;
    for (int row = 0; row < rowCount(); ++row) {
        bool rowStarted = false;
        for (int column = 0; column < columnCount(); ++column) {
            const QTableWidgetItem* cell = item(row, column);
            if (!cell || !cell->isSelected())
                continue;
            // The separator is written before a cell, not after it, so none trails at the end: a
            // tab if this row has already given a cell, otherwise a line break, and nothing before
            // the very first. A selected block of a, b over c, d becomes a, tab, b, line break, c,
            // tab, d. A cell without an item adds neither text nor separator.
            if (anyCopied)
                text += rowStarted ? QLatin1Char('\t') : QLatin1Char('\n');
            text += cell->text();
            anyCopied = true;
            rowStarted = true;
        }
    }
    return text;
}

void QTableWidgetSelectedToClipboard::copySelectionToClipboard()
{
    std::cout << "C O P Y" << std::endl;
    QGuiApplication::clipboard()->setText(selectedText(), QClipboard::Clipboard);
}

void QTableWidgetSelectedToClipboard::keyPressEvent(QKeyEvent* event)
{
    // The modifiers must equal Ctrl exactly, so Ctrl+Shift+C goes on to the view.
    if (event->modifiers() == Qt::ControlModifier && event->key() == Qt::Key_C) {
        copySelectionToClipboard();
        event->accept();
        return;
    }
    QAbstractItemView::keyPressEvent(event);
}

} // namespace krv::oct
