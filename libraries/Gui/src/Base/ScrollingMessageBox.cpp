#include "Base/ScrollingMessageBox.h"

#include <QGridLayout>
#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>

#include <algorithm>

namespace {

// The share of the screen's free height that the text may take; the rest
// is the title bar's, the buttons' and the margins'.
constexpr int textHeightShare = 3;
constexpr int ofHeight = 5;

// The share of the free width that the box may take at most.
constexpr int boxWidthShare = 4;
constexpr int ofWidth = 5;

// The widest box: a share of the screen, and never wider than QMessageBox
// lets a box be, whatever its layout asks for (it cuts off the rest): the
// screen's width on a screen of up to 1024 pixels, else the width less 480,
// up to 1000.
int widestBox(const QRect& screen)
{
    const int qtLimit = screen.width() <= 1024 ? screen.width() : std::min(screen.width() - 480, 1000);
    return std::min(qtLimit, screen.width() * boxWidthShare / ofWidth);
}

} // namespace

ScrollingMessageBox::ScrollingMessageBox(Icon icon, const QString& title, const QString& text,
                                         StandardButtons buttons, QWidget* parent)
    : QMessageBox(icon, title, text, buttons, parent)
{
    fitTextToScreen();
}

void ScrollingMessageBox::fitTextToScreen()
{
    // The label that QMessageBox shows its text in.
    auto* label = findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
    auto* grid = qobject_cast<QGridLayout*>(layout());
    const QScreen* screen = parentWidget() ? parentWidget()->screen() : QGuiApplication::primaryScreen();
    if (!label || !grid || !screen)
        return;
    const QRect free = screen->availableGeometry();
    const int maxHeight = free.height() * textHeightShare / ofHeight;
    if (label->sizeHint().height() <= maxHeight)
        return;
    // As wide as its longest line asks, as far as the box may be wide beside
    // the icon; longer lines wrap where they can, else scroll sideways.
    const QMargins margins = grid->contentsMargins();
    const QLabel* icon = findChild<QLabel*>(QStringLiteral("qt_msgboxex_icon_label"));
    const int spacing = grid->horizontalSpacing() >= 0
                            ? grid->horizontalSpacing()
                            : style()->pixelMetric(QStyle::PM_LayoutHorizontalSpacing, nullptr, this);
    const int besideText =
        margins.left() + margins.right() + std::max(spacing, 0) * 2 + (icon ? icon->sizeHint().width() : 0);
    const int scrollBar = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this);
    label->setWordWrap(false);
    const int width = std::min(label->sizeHint().width() + scrollBar, widestBox(free) - besideText);
    m_scroll = new QScrollArea(this);
    m_scroll->setObjectName(QStringLiteral("scrollingMessageBoxText"));
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    // The label's old place in the layout is the caller's to delete.
    delete grid->replaceWidget(label, m_scroll);
    m_scroll->setWidget(label);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // QMessageBox sizes itself from its layout's least size at every show
    // and layout change: the area asks for the room it is given.
    const int horizontalBar = m_scroll->horizontalScrollBar()->sizeHint().height();
    m_scroll->setMinimumSize(width, std::min(label->sizeHint().height() + horizontalBar, maxHeight));
}
