/*
 * Painting and the tool tip hang on one comparison: shownText() equals text() when the text fits
 * the present width. The size hints leave the text's length out, so the layout gives a width first
 * and the text is then cut to it.
 */
#include "Widgets/QtElidedLabel.h"

#include <QHelpEvent>
#include <QPainter>
#include <QStyle>
#include <QTextDocument>
#include <QToolTip>

#include <algorithm>

namespace {

// Enough for most names and for the dates of the information panels.
constexpr int preferredCharacters = 20;

const QChar ellipsis(0x2026);

} // namespace

QtElidedLabel::QtElidedLabel(QWidget* parent)
    : QLabel(parent)
{
    // Without this, QLabel guesses the format, and a name containing tags would be rendered as
    // rich text.
    setTextFormat(Qt::PlainText);
}

QtElidedLabel::~QtElidedLabel() = default;

int QtElidedLabel::horizontalPadding() const
{
    const QMargins margins = contentsMargins();
    // margin() applies on each side: contents margins of 1 and 1 with a margin of 2 give 6.
    return margins.left() + margins.right() + 2 * margin();
}

QSize QtElidedLabel::sizeHint() const
{
    QSize hint = QLabel::sizeHint();
    hint.setWidth(fontMetrics().averageCharWidth() * preferredCharacters + horizontalPadding());
    return hint;
}

QSize QtElidedLabel::minimumSizeHint() const
{
    QSize hint = QLabel::minimumSizeHint();
    // The smaller width wins, so a text narrower than "…" asks for no more than it needs.
    hint.setWidth(std::min(hint.width(), fontMetrics().horizontalAdvance(ellipsis) + horizontalPadding()));
    return hint;
}

QRect QtElidedLabel::textRect() const
{
    return contentsRect().adjusted(margin(), margin(), -margin(), -margin());
}

QString QtElidedLabel::shownText() const
{
    return fontMetrics().elidedText(text(), Qt::ElideRight, textRect().width());
}

bool QtElidedLabel::event(QEvent* event)
{
    // A tool tip of its own, given by the caller, wins.
    if (event->type() == QEvent::ToolTip && toolTip().isEmpty() && shownText() != text()) {
        // Tool tips guess the format too; the conversion escapes the text and lets long lines
        // wrap.
        QToolTip::showText(static_cast<QHelpEvent*>(event)->globalPos(), Qt::convertFromPlainText(text()), this);
        return true;
    }
    return QLabel::event(event);
}

void QtElidedLabel::paintEvent(QPaintEvent* event)
{
    const QString shown = shownText();
    if (shown == text()) {
        QLabel::paintEvent(event);
        return;
    }
    QPainter painter(this);
    // QLabel::paintEvent is skipped for a cut text, so the frame has to be drawn here.
    drawFrame(&painter);
    style()->drawItemText(&painter, textRect(), QStyle::visualAlignment(layoutDirection(), alignment()), palette(),
                          isEnabled(), shown, foregroundRole());
}
