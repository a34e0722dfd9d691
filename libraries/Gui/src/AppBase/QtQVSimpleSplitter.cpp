/*
 * Keeps the bar, the button box and an optional touch button lined up on one rectangle and decides
 * which of them show. setPosition() stores the rectangle, works out the box's place from it and
 * then moves the widgets. The other switches each change one condition and ask buttonsMayShow()
 * again, where the bar's own hidden flag records whether the handle is shown at all. Drags and
 * hover changes of the bar and of the touch button leave through the same two signals, so a
 * listener need not know which piece was used.
 */
#include "AppBase/QtQVSimpleSplitter.h"

#include "AppBase/QtDraggerButton.h"
#include "AppBase/QtQVSplitterFrame.h"

#include <QBoxLayout>
#include <QFrame>
#include <QIcon>
#include <QPixmap>
#include <QPushButton>

namespace {

constexpr int buttonSize = 32;

// The picture of the touch button of a bar of the orientation.
QPixmap touchPicture(int orientation)
{
    switch (orientation) {
    case 0:
        return QPixmap(QStringLiteral(":/krvGui/dragger/MoveUpDown"));
    case 1:
        return QPixmap(QStringLiteral(":/krvGui/dragger/MoveLeftRight"));
    default:
        return QPixmap(QStringLiteral(":/krvGui/dragger/MoveAll"));
    }
}

} // namespace

QtQVSimpleSplitter::QtQVSimpleSplitter(QWidget* parent, int orientation, int buttonPosition)
    : QObject(parent), m_bar(new QtQVSplitterFrame(parent, orientation)),
      m_buttonPosition(buttonPosition < 1 ? 0 : buttonPosition > 2 ? 2 : buttonPosition)
{
    connect(m_bar, SIGNAL(mmove(QPoint)), this, SIGNAL(mouseMove(QPoint)));
    connect(m_bar, SIGNAL(mOnWidget(bool)), this, SIGNAL(mouseOverWidget(bool)));

    // Created after the bar, so that the box lies above it among the children of the view.
    m_box = new QFrame(parent);
    auto* layout = new QBoxLayout(isVertical() ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight, m_box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(1);

    // The corners are inclusive, so this first rectangle is 101 x 101 pixels. It differs from the
    // null m_rect and so passes the early return in setPosition().
    setPosition(QPoint(0, 0), QPoint(100, 100));
}

QtQVSimpleSplitter::~QtQVSimpleSplitter()
{
    // The widgets are children of the view, not of this object, so they are deleted here. If the
    // view has destroyed one first, its QPointer is null and the delete does nothing.
    delete m_touchButton.data();
    delete m_box.data();
    delete m_bar.data();
}

int QtQVSimpleSplitter::getOrientation() const
{
    return m_bar->getOrientation();
}

QtQVSplitterFrame* QtQVSimpleSplitter::getHandleBar() const
{
    return m_bar;
}

QFrame* QtQVSimpleSplitter::getButtonBox() const
{
    return m_box;
}

QtDraggerButton* QtQVSimpleSplitter::getTouchButton() const
{
    return m_touchButton;
}

QWidget* QtQVSimpleSplitter::view() const
{
    return qobject_cast<QWidget*>(parent());
}

bool QtQVSimpleSplitter::isVertical() const
{
    return getOrientation() == 1;
}

bool QtQVSimpleSplitter::barShown() const
{
    // isHidden() reads the bar's own flag. isVisible() would also be false while the view itself
    // is not yet on screen.
    return !m_bar->isHidden();
}

bool QtQVSimpleSplitter::buttonsMayShow() const
{
    return barShown() && !m_tooSmall && !m_buttonsHidden && !m_locked;
}

QPushButton* QtQVSimpleSplitter::createButton(const QPixmap* pixmap)
{
    auto* button = new QPushButton(m_box);
    button->setFixedSize(buttonSize, buttonSize);
    if (pixmap && !pixmap->isNull())
        button->setIcon(QIcon(*pixmap));
    m_box->layout()->addWidget(button);
    m_bar->setFrameStyle((getOrientation() == 0 ? QFrame::HLine : QFrame::VLine) | QFrame::Raised);
    m_box->layout()->activate();
    // Three buttons along the bar need 3 x 32 + 2 x 1 = 98 pixels. The box is placed again because
    // its new length may no longer fit the bar.
    m_boxRect.setSize(m_box->sizeHint());
    placeButtonBox();
    updateShape();
    return button;
}

void QtQVSimpleSplitter::setPosition(const QPoint& topLeft, const QPoint& bottomRight)
{
    const QRect rect(topLeft, bottomRight);
    // The quad view places every handle on each layout, so a handle that did not move stops here.
    if (rect == m_rect)
        return;
    m_rect = rect;
    // Must come before updateShape(), which applies m_boxRect and reads m_tooSmall through
    // buttonsMayShow().
    placeButtonBox();
    centreTouchButton();
    updateShape();
}

void QtQVSimpleSplitter::placeButtonBox()
{
    QRect box(QPoint(0, 0), m_boxRect.size());
    box.moveCenter(m_rect.center());

    const int barLength = isVertical() ? m_rect.height() : m_rect.width();
    // A bar of 400 pixels gives an inset of 20, so the box stays clear of the bar's end.
    const int inset = barLength / 20;
    if (isVertical()) {
        if (m_buttonPosition == 0)
            box.moveTop(m_rect.top() + inset);
        else if (m_buttonPosition == 2)
            box.moveBottom(m_rect.bottom() - inset);
    } else {
        if (m_buttonPosition == 0)
            box.moveLeft(m_rect.left() + inset);
        else if (m_buttonPosition == 2)
            box.moveRight(m_rect.right() - inset);
    }

    // Across the bar the box stays on the view: a handle at the view's edge
    // would otherwise push half of it out of sight.
    const QWidget* area = view();
    // A box 32 wide centred on x = 2 starts at -13 and is moved to 0. At the far edge it moves
    // back by half its width, 16 pixels, which is enough while the bar's centre lies on the view.
    if (isVertical()) {
        if (box.left() < 0)
            box.translate(-box.left(), 0);
        else if (area && box.right() >= area->width())
            box.translate(-box.width() / 2, 0);
    } else {
        if (box.top() < 0)
            box.translate(0, -box.top());
        else if (area && box.bottom() >= area->height())
            box.translate(0, -box.height() / 2);
    }
    m_boxRect = box;

    const int boxLength = isVertical() ? m_boxRect.height() : m_boxRect.width();
    // The inset is not counted: a box of 98 pixels fits a bar of 98 but not one of 97.
    m_tooSmall = barLength < boxLength;
}

void QtQVSimpleSplitter::centreTouchButton()
{
    if (!m_touchButton)
        return;
    QRect button = m_touchButton->geometry();
    button.moveCenter(m_rect.center());
    m_touchButton->move(button.topLeft());
}

void QtQVSimpleSplitter::updateShape()
{
    m_bar->setGeometry(m_rect);
    m_box->setGeometry(m_boxRect);
    if (m_touchButton && !m_touchButton->isHidden())
        centreTouchButton();
    m_box->setVisible(buttonsMayShow());
}

void QtQVSimpleSplitter::showTouchButton()
{
    if (!m_touchButton)
        return;
    if (barShown() && !m_locked) {
        // Raised on each showing so that no sibling covers it, and centred afterwards because its
        // size may have been set since the last placement.
        m_touchButton->raise();
        m_touchButton->show();
        centreTouchButton();
    } else {
        m_touchButton->hide();
    }
}

void QtQVSimpleSplitter::show()
{
    m_bar->show();
    m_box->setVisible(buttonsMayShow());
    showTouchButton();
}

void QtQVSimpleSplitter::hide()
{
    m_bar->hide();
    m_box->hide();
    if (m_touchButton)
        m_touchButton->hide();
}

void QtQVSimpleSplitter::showButtons(bool show)
{
    // Remembered even while the bar is hidden, so the next show() follows it.
    m_buttonsHidden = !show;
    m_box->setVisible(buttonsMayShow());
}

void QtQVSimpleSplitter::setLocked(bool locked)
{
    m_bar->setLocked(locked);
    m_locked = locked;
    m_box->setVisible(buttonsMayShow());
    showTouchButton();
}

void QtQVSimpleSplitter::enableTouchScreenMode(bool on)
{
    if (m_buttonPosition != 1)
        return;
    if (!on) {
        // The QPointer becomes null with the delete, so switching the mode on again makes a new
        // button.
        delete m_touchButton.data();
        return;
    }
    if (!m_touchButton) {
        m_touchButton = new QtDraggerButton(view(), getOrientation());
        connect(m_touchButton, SIGNAL(pressed()), this, SLOT(onTouchScreenButtonPressed()));
        connect(m_touchButton, SIGNAL(released()), this, SLOT(onTouchScreenButtonReleased()));
        connect(m_touchButton, SIGNAL(mouseMoved(QPoint)), this, SIGNAL(mouseMove(QPoint)));
        const QPixmap picture = touchPicture(getOrientation());
        // Without a picture the button carries a text and keeps its natural size.
        if (picture.isNull()) {
            m_touchButton->setText(QStringLiteral("Touch"));
        } else {
            m_touchButton->setIcon(QIcon(picture));
            m_touchButton->setIconSize(picture.size());
            m_touchButton->setFixedSize(picture.size());
        }
    }
    showTouchButton();
}

void QtQVSimpleSplitter::onTouchScreenButtonPressed()
{
    // A finger does not hover, so pressing and releasing the button count as entering and leaving
    // the bar.
    emit mouseOverWidget(true);
}

void QtQVSimpleSplitter::onTouchScreenButtonReleased()
{
    emit mouseOverWidget(false);
}
