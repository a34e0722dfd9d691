/*
 * Builds the main window's nested layouts and swaps module widgets in and out of them. A central
 * grid holds the scroll area in its middle cell, with the module selector on one side; a second
 * grid inside the scroll area puts the context area left of the module area. Both occupyWindow()
 * overloads work through removeCurrentModuleWidget() and setNewCurrentModuleWidget(), which share
 * m_currentModuleWidget, so one widget at most is placed there at a time. Requests to close end in
 * exitApplication() or in nothing. buildRegions() has to run first, because methods such as
 * raiseContextWidget() use its pointers untested.
 */
#include "AppBase/QtAppMainWindow.h"

#include "AppBase/BlockedCloseFilter.h"
#include "AppBase/ControlList.h"
#include "AppBase/QtMainWinScrollArea.h"
#include "AppBase/QtMainWinSplitter.h"
#include "AppBase/QtModuleList.h"
#include "AppBase/QtModuleSelector.h"
#include "AppBase/QuadViewConfig.h"
#include "Base/Resources.h"
#include "Base/Settings.h"
#include "Base/UserDialogs.h"

#include <QBoxLayout>
#include <QCloseEvent>
#include <QGridLayout>
#include <QImage>
#include <QLabel>
#include <QScreen>
#include <QShortcut>
#include <QStackedWidget>

#include <algorithm>
#include <utility>

namespace {

// Least size of the logo's label in pixels; the picture is not scaled to it.
const QSize logoSize(179, 150);

// Guards the cast in setSecondaryLayoutDirection(): -1 and layoutDirectionCount itself are both
// rejected.
bool isLayoutDirection(int direction)
{
    return direction >= 0 && direction < MainWindowConfig::layoutDirectionCount;
}

QGridLayout* gridWithoutMargins(QWidget* widget)
{
    // Constructing the grid with the widget installs it as the widget's layout, so the widget owns
    // it and must not have a layout yet.
    auto* grid = new QGridLayout(widget);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(0);
    return grid;
}

} // namespace

QtAppMainWindow::QtAppMainWindow(DataPointer<MainWindowConfig> config, QWidget* parent, Qt::WindowFlags flags)
    : QMainWindow(parent, flags), m_config(std::move(config))
{
    // A null config is allowed: the splitter then gets an empty pointer and nothing is attached
    // below.
    m_splitter = new QtMainWinSplitter(m_config ? m_config->quadViewConfig() : DataPointer<QuadViewConfig>(), this);
    buildRegions();
    // A change notice runs reconfigure(), which uses the two boxes of the context area, so
    // attaching comes after buildRegions().
    if (m_config)
        m_config->attach(Data::CONTENT_CHANGED, this, &QtAppMainWindow::reconfigure);

    addShortcuts();
    // The slot is passed as a string, which the compiler does not check: renaming
    // blockedCloseRequest() needs the same change here.
    m_blockedClose = std::make_unique<BlockedCloseFilter>(*this, "blockedCloseRequest");
}

QtAppMainWindow::~QtAppMainWindow()
{
    // A module may hold its main widget, which the module area deletes with
    // the window: the modules end first.
    qDeleteAll(findChildren<QtModuleList*>(QString(), Qt::FindDirectChildrenOnly));
    // The arguments must match those of attach(). The child widgets are deleted later, by the base
    // classes, so a notice arriving up to here still finds the boxes.
    if (m_config)
        m_config->detach(Data::CONTENT_CHANGED, this, &QtAppMainWindow::reconfigure);
}

void QtAppMainWindow::addShortcuts()
{
    // Read once, at construction: a changed setting takes effect with the next window. An empty
    // setting gives an empty key sequence, which no key press matches.
    const QString shortcut = krv::Settings::get("Korvel/Application/ScreenshotShortcut", QStringLiteral("F2"));
    auto* screenshot = new QShortcut(QKeySequence::fromString(shortcut, QKeySequence::NativeText), this);
    // Works from the application's other windows too, whereas the module shortcuts below keep the
    // default context, this window.
    screenshot->setContext(Qt::ApplicationShortcut);
    connect(screenshot, SIGNAL(activated()), this, SIGNAL(screenShotRequest()));

    // The keys of a tab widget, for the module tabs, wherever the keyboard
    // is in the window. Shift+Tab arrives as Backtab on most systems, as
    // Tab with Shift on others.
    const QKeySequence next[] = {QKeySequence(Qt::CTRL | Qt::Key_Tab), QKeySequence(Qt::CTRL | Qt::Key_PageDown)};
    const QKeySequence previous[] = {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Backtab),
                                     QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Tab),
                                     QKeySequence(Qt::CTRL | Qt::Key_PageUp)};
    for (const QKeySequence& keys : next)
        connect(new QShortcut(keys, this), SIGNAL(activated()), this, SIGNAL(nextModuleRequest()));
    for (const QKeySequence& keys : previous)
        connect(new QShortcut(keys, this), SIGNAL(activated()), this, SIGNAL(previousModuleRequest()));
}

void QtAppMainWindow::buildRegions()
{
    layout()->setContentsMargins(0, 0, 0, 0);
    layout()->setSpacing(0);
    m_centralWidget = new QWidget(this);
    QGridLayout* centralGrid = gridWithoutMargins(m_centralWidget);

    // A module's minimum size reaches the window through the layouts, and a
    // window whose minimum is more than the screen grows past the screen,
    // maximised or not: the module and context areas scroll instead.
    m_scrollArea = new QtMainWinScrollArea(m_centralWidget);
    m_scrollArea->setObjectName(QStringLiteral("innerScrollArea"));
    // Cell (1, 1) leaves rows 0 and 2 and columns 0 and 2 free for setModuleSelector(); while
    // empty they take no room, as the spacing is 0.
    centralGrid->addWidget(m_scrollArea, 1, 1);
    auto* inner = new QWidget;
    inner->setObjectName(QStringLiteral("innerArea"));
    QGridLayout* innerGrid = gridWithoutMargins(inner);
    // Only cell (1, 1) stretches, so spare room goes to the module area and the context area in
    // column 0 keeps the width it asks for.
    innerGrid->setRowStretch(1, 1);
    innerGrid->setColumnStretch(1, 1);

    m_moduleArea = new QWidget(inner);
    m_moduleArea->setObjectName(QStringLiteral("moduleArea"));
    m_moduleArea->setContentsMargins(0, 0, 0, 0);
    m_moduleArea->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    auto* moduleBox = new QVBoxLayout(m_moduleArea);
    moduleBox->setContentsMargins(0, 0, 0, 0);
    innerGrid->addWidget(m_moduleArea, 1, 1);

    m_contextArea = new QWidget(inner);
    m_contextArea->setObjectName(QStringLiteral("contextArea"));
    m_contextArea->setContentsMargins(0, 0, 0, 0);
    m_contextArea->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Expanding);
    innerGrid->addWidget(m_contextArea, 1, 0);

    m_contextStack = new QStackedWidget(m_contextArea);
    m_contextStack->setObjectName(QStringLiteral("contextStack"));
    m_contextArea->show();

    m_outerBox = new QBoxLayout(QBoxLayout::TopToBottom, m_contextArea);
    int left = 0;
    int right = 0;
    // Keeps the style's left and right margins and replaces only the other two: margins of 9 on
    // each side become 9 left, 0 top, 9 right, 2 bottom.
    m_outerBox->getContentsMargins(&left, nullptr, &right, nullptr);
    m_outerBox->setContentsMargins(left, 0, right, 2);
    m_innerBox = new QBoxLayout(QBoxLayout::TopToBottom);
    // The stretch of 1 gives the inner box the spare height; the logo is added with none and keeps
    // its own.
    m_outerBox->addLayout(m_innerBox, 1);
    m_innerBox->addWidget(m_contextStack, 20);
    if (krv::Settings::get("Korvel/Application/DisplayLogo", false))
        addLogo();

    // Handed over once its layouts are complete. Until here inner had no parent; the scroll area
    // now owns it.
    m_scrollArea->setWidget(inner);
    setCentralWidget(m_centralWidget);
    // Takes index 0, so addContextWidget() returns 1 for the first module, and the stack shows an
    // empty page until another is raised.
    m_contextStack->addWidget(new QWidget(m_contextStack));
}

void QtAppMainWindow::addLogo()
{
    // A picture that cannot be loaded gives a null image and an empty label, which still takes up
    // logoSize.
    const QImage logo = QImage(QStringLiteral(":/krvGui/logo")).convertToFormat(QImage::Format_ARGB32_Premultiplied);
    auto* label = new QLabel(m_contextArea);
    label->setObjectName(QStringLiteral("logo"));
    label->setPixmap(QPixmap::fromImage(logo));
    label->setMinimumSize(logoSize);
    label->setAlignment(Qt::AlignHCenter);
    // Added after the inner box, the logo stands below the context widgets, or above them once
    // m_outerBox runs bottom to top.
    m_outerBox->addWidget(label);
}

int QtAppMainWindow::addContextWidget(QWidget* widget)
{
    // The stack becomes the widget's parent. QtAppModuleProxy keeps the returned index, which
    // holds only as long as no earlier page is removed.
    return m_contextStack->addWidget(widget);
}

void QtAppMainWindow::raiseContextWidget(int id)
{
    // Qt ignores an index without a page, so -1 leaves the current page up.
    m_contextStack->setCurrentIndex(id);
}

void QtAppMainWindow::setModuleSelector(QtModuleSelector* selector)
{
    if (!selector)
        return;
    // Installing the same selector again must not delete it. Deleting an old one also takes it out
    // of the grid.
    if (m_moduleSelector != selector)
        delete m_moduleSelector.data();
    m_moduleSelector = selector;
    // The cast holds because buildRegions() gave the central widget its grid through
    // gridWithoutMargins().
    auto* grid = static_cast<QGridLayout*>(m_centralWidget->layout());
    selector->setParent(m_centralWidget);
    switch (selector->getPosition()) {
    case QtModuleSelector::Left:
        grid->addWidget(selector, 1, 0);
        break;
    case QtModuleSelector::Right:
        grid->addWidget(selector, 1, 2);
        break;
    case QtModuleSelector::Top:
        grid->addWidget(selector, 0, 1);
        break;
    case QtModuleSelector::Bottom:
        grid->addWidget(selector, 2, 1);
        break;
    }
}

void QtAppMainWindow::setMaxWindowSize(QRect size)
{
    // Only the extent of the rectangle counts; its position is ignored.
    setMaximumSize(size.width(), size.height());
}

void QtAppMainWindow::occupyWindow(QtAppModuleProxy*, QWidget* widget)
{
    krv::ControlList::instance()->hideAll();
    // The old widget leaves before the new one enters, so the widget already on show can be passed
    // again: it is taken out and put back.
    removeCurrentModuleWidget();
    m_contextArea->hide();
    setNewCurrentModuleWidget(widget);
}

void QtAppMainWindow::occupyWindow(krv::ControlList* controlList)
{
    // Done even for a null control list, which thus leaves an empty module area beside the visible
    // context area.
    removeCurrentModuleWidget();
    m_contextArea->show();
    if (controlList)
        setNewCurrentModuleWidget(controlList->getWindow());
}

void QtAppMainWindow::removeCurrentModuleWidget()
{
    // The QPointer reads null when the widget was deleted in the meantime; there is then nothing
    // to take out.
    QWidget* current = m_currentModuleWidget.data();
    m_currentModuleWidget = nullptr;
    if (!current)
        return;
    m_moduleArea->layout()->removeWidget(current);
    current->hide();
    // Without a parent the widget no longer dies with the window. It lives on for its creator and
    // can be shown again later.
    current->setParent(nullptr);
    // While the window is hidden, the layouts above learn of the module
    // area's new size only so.
    m_moduleArea->updateGeometry();
}

void QtAppMainWindow::setNewCurrentModuleWidget(QWidget* widget)
{
    if (!widget)
        return;
    // From here the module area owns the widget, until removeCurrentModuleWidget() releases it.
    widget->setParent(m_moduleArea);
    m_moduleArea->layout()->addWidget(widget);
    // Changing the parent hides a widget, so it has to be shown explicitly.
    widget->show();
    m_currentModuleWidget = widget;
    m_moduleArea->updateGeometry();
}

void QtAppMainWindow::setMainLayoutDirection(MainWindowConfig::LayoutDirections)
{
    // The module area and the context area keep their places.
}

void QtAppMainWindow::setSecondaryLayoutDirection(MainWindowConfig::LayoutDirections direction,
                                                  bool adjustMainWindowButtons)
{
    if (!isLayoutDirection(direction))
        return;
    // The number is taken over unchanged, so both enumerations must number their directions alike.
    m_innerBox->setDirection(static_cast<QBoxLayout::Direction>(direction));
    // For RightToLeft with adjustMainWindowButtons both boxes run right to left; without it only
    // the inner box does, and a logo stays below. LeftToRight leaves the outer box top to bottom
    // in either case.
    QBoxLayout::Direction outer = QBoxLayout::TopToBottom;
    if (direction == MainWindowConfig::BottomToTop)
        outer = QBoxLayout::BottomToTop;
    else if (direction == MainWindowConfig::RightToLeft && adjustMainWindowButtons)
        outer = QBoxLayout::RightToLeft;
    m_outerBox->setDirection(outer);
}

void QtAppMainWindow::setSecondaryLayoutDirection(MainWindowConfig::LayoutDirections direction)
{
    setSecondaryLayoutDirection(direction, false);
}

void QtAppMainWindow::setControlAreaSize(int)
{
    // The control area takes its width from its buttons.
}

void QtAppMainWindow::setTouchScreenMode(bool onOrOff)
{
    m_splitter->setTouchScreenMode(onOrOff);
    // Read after the switch, so that the sizes kept for toggleContextAreaVisible() belong to the
    // new mode.
    m_savedSizes = m_splitter->sizes();
}

void QtAppMainWindow::toggleContextAreaVisible()
{
    const QList<int> sizes = m_splitter->sizes();
    if (sizes.isEmpty())
        return;
    if (sizes.first() <= 0)
        m_splitter->setSizes(m_savedSizes);
    else
        m_savedSizes = sizes;
}

void QtAppMainWindow::setVisible(bool visible)
{
    // resize() sets WA_Resized, so this happens once: hiding and showing the window again keeps
    // the user's size. It must precede the base call, which would otherwise choose a size itself.
    if (visible && !testAttribute(Qt::WA_Resized))
        resize(firstSize());
    QMainWindow::setVisible(visible);
}

QSize QtAppMainWindow::firstSize()
{
    // Hints cached while the window was hidden are stale: the scroll area
    // hears nothing of what its widget now holds.
    m_scrollArea->updateGeometry();
    // The toolkit's size for a window never sized is its size hint, at most
    // two thirds of the screen. That hid the last tabs behind the tab bar's
    // scroll arrow: the selector gets its whole length where the screen has
    // room for it.
    adjustSize();
    QSize size = this->size();
    // Only the length along the selector's edge is raised; its thickness is already part of the
    // window's size hint.
    if (m_moduleSelector) {
        const QSize selector = m_moduleSelector->sizeHint();
        switch (m_moduleSelector->getPosition()) {
        case QtModuleSelector::Top:
        case QtModuleSelector::Bottom:
            size.setWidth(std::max(size.width(), selector.width()));
            break;
        case QtModuleSelector::Left:
        case QtModuleSelector::Right:
            size.setHeight(std::max(size.height(), selector.height()));
            break;
        }
    }
    // For example, a window adjusted to 900 by 600 with a top selector 1300 wide becomes 1300 by
    // 600, and on a screen with 1280 by 984 available, 1280 by 600.
    return size.boundedTo(screen()->availableGeometry().size());
}

void QtAppMainWindow::closeEvent(QCloseEvent* event)
{
    exitRequest();
    // A close event counts as accepted unless ignored: without this line the window would
    // disappear even after the user answered No.
    event->ignore();
}

void QtAppMainWindow::setExitDecision(ExitDecision decision)
{
    m_exitDecision = std::move(decision);
}

void QtAppMainWindow::exitRequest()
{
    const bool ask = !krv::Settings::get("Korvel/Application/ExitWithoutRequest", false);
    // With a decision installed the window asks nothing itself and only passes ask on. Without
    // one, ask being false exits at once, and otherwise askExit() decides.
    const bool exit = m_exitDecision ? m_exitDecision(ask, false) : !ask || askExit();
    if (exit)
        emit exitApplication();
}

void QtAppMainWindow::blockedCloseRequest()
{
    const bool ask = !krv::Settings::get("Korvel/Application/ExitWithoutRequest", false);
    // Unlike exitRequest(), this does not fall back on askExit().
    if (m_exitDecision && m_exitDecision(ask, true))
        emit exitApplication();
}

bool QtAppMainWindow::askExit()
{
    krv::UserDialogs::Question question{nullptr,
                                        QMessageBox::Question,
                                        QString(),
                                        tr("Exit %1?").arg(windowTitle()),
                                        QMessageBox::Yes | QMessageBox::No,
                                        QMessageBox::No,
                                        tr("Do you really want to exit?"),
                                        Resources::icon(QStringLiteral("Exit"), QString()).pixmap(50)};
    // Any result other than Yes keeps the program running.
    return krv::UserDialogs::ask(question) == QMessageBox::Yes;
}

void QtAppMainWindow::reconfigure(CaSubject*, void*, const char*, void*)
{
    // Runs only through attach(), which is skipped for a null config, hence no test here. With
    // false, a configured RightToLeft turns the inner box alone.
    setSecondaryLayoutDirection(m_config->innerLayoutDirection(), false);
}
