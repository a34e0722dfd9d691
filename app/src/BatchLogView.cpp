#include "BatchLogView.h"

#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextDocument>

namespace krv::oct {

BatchLogView::BatchLogView(QWidget* parent) : QTextEdit(parent)
{
    setReadOnly(true);
}

void BatchLogView::progress(const QString& line)
{
    appendIn(Qt::black, line);
}

void BatchLogView::error(const QString& line)
{
    appendIn(Qt::red, line);
}

void BatchLogView::success(const QString& line)
{
    appendIn(Qt::darkGreen, line);
}

void BatchLogView::mark()
{
    setTextColor(Qt::black);
    insertPlainText(QStringLiteral("."));
}

void BatchLogView::appendIn(const QColor& colour, const QString& line)
{
    // As plain text: names, paths and reasons come from exports and files,
    // and append() would take text that looks like markup for markup.
    QTextCharFormat format;
    format.setForeground(colour);
    QTextCursor end(document());
    end.movePosition(QTextCursor::End);
    if (!document()->isEmpty())
        end.insertBlock();
    end.insertText(line, format);
}

} // namespace krv::oct
