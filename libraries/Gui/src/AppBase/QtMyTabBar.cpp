#include "AppBase/QtMyTabBar.h"

#include "AppBase/QtTabBar.h"

#include <QEvent>
#include <QGridLayout>
#include <QKeyEvent>
#include <QScopedValueRollback>
#include <QToolButton>
#include <QToolTip>

QtMyTabBar::QtMyTabBar(QWidget* parent)
    : QWidget(parent), m_tabBar(new QtTabBar(this))
{
    auto* layout = new QGridLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_tabBar, 0, 0);
    m_tabBar->setExpanding(false);
    m_tabBar->setDrawBase(false);
    // A click on a tab gives the bar the keyboard, so that the arrows go on
    // from there; the scroll arrows are for the mouse only, the keyboard
    // brings the current tab into view by itself.
    m_tabBar->setFocusPolicy(Qt::StrongFocus);
    for (QToolButton* scroll : m_tabBar->findChildren<QToolButton*>())
        scroll->setFocusPolicy(Qt::NoFocus);
    m_tabBar->installEventFilter(this);
    connect(m_tabBar, SIGNAL(currentChanged(int)), this, SLOT(currentChangedSL(int)));
}

QtMyTabBar::~QtMyTabBar() = default;

int QtMyTabBar::addTab(const QString& title)
{
    return addTab(QIcon(), title);
}

int QtMyTabBar::addTab(const QIcon& icon, const QString& title)
{
    // Counted before the insertion, which may report the tab as current.
    m_moduleTitles.append(title);
    const int index = m_tabBar->insertTab(count() - 1, icon, title);
    if (count() == 1) {
        std::vector<PendingTool> pending;
        pending.swap(m_pendingTools);
        for (const PendingTool& tool : pending)
            addToolButton(tool.icon, tool.name, tool.toolTip);
    }
    m_currentIndex = m_tabBar->currentIndex();
    announceNewSize();
    return index;
}

int QtMyTabBar::addToolButton(const QIcon& icon, const QString& name, const QString& toolTip)
{
    if (m_moduleTitles.isEmpty()) {
        m_pendingTools.push_back({icon, name, toolTip});
        return static_cast<int>(m_pendingTools.size()) - 1;
    }
    const int index = m_tabBar->insertTab(count() + m_toolNames.size(), icon, QString());
    m_tabBar->setTabToolTip(index, toolTip);
    m_toolNames.append(name);
    announceNewSize();
    return index;
}

void QtMyTabBar::announceNewSize()
{
    // A tab bar that was never shown keeps its new tabs' size to itself:
    // the layouts above it would go on with the size of its first tab, and
    // a window sized from them would hide the last tabs behind the scroll
    // arrow.
    m_tabBar->updateGeometry();
}

int QtMyTabBar::count() const
{
    return m_moduleTitles.size();
}

int QtMyTabBar::currentIndex() const
{
    return m_tabBar->currentIndex();
}

void QtMyTabBar::setCurrentIndex(int index)
{
    if (index >= 0 && index < count())
        m_currentIndex = index;
    m_tabBar->setCurrentIndex(index);
}

void QtMyTabBar::setIconSize(const QSize& size)
{
    m_tabBar->setIconSize(size);
}

void QtMyTabBar::setShape(QTabBar::Shape shape)
{
    m_tabBar->setShape(shape);
}

QTabBar::Shape QtMyTabBar::shape() const
{
    return m_tabBar->shape();
}

bool QtMyTabBar::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != m_tabBar)
        return QWidget::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::KeyPress:
        return keyPressed(*static_cast<QKeyEvent*>(event));
    case QEvent::FocusOut:
    case QEvent::MouseButtonPress:
        // A click then goes to the tab under the pointer as on a bar with
        // no mark: a tool tab clicked starts its tool.
        unmarkTool();
        return false;
    default:
        return QWidget::eventFilter(watched, event);
    }
}

bool QtMyTabBar::keyPressed(const QKeyEvent& key)
{
    const bool plain = !(key.modifiers() & ~Qt::KeypadModifier);
    if (m_markedTool >= 0 && plain) {
        switch (key.key()) {
        case Qt::Key_Space:
        case Qt::Key_Return:
        case Qt::Key_Enter: {
            const int tool = m_markedTool - count();
            unmarkTool();
            emit toolButtonClickedSGN(tool);
            return true;
        }
        case Qt::Key_Escape:
            unmarkTool();
            return true;
        default:
            break;
        }
    }
    const int step = arrowStep(key);
    if (step == 0)
        return false;
    // The bar's own arrows, also those with a modifier, would select a tool
    // tab, which starts the tool.
    if (!plain)
        return true;
    for (int tab = m_tabBar->currentIndex() + step; tab >= 0 && tab < m_tabBar->count(); tab += step) {
        if (!m_tabBar->isTabEnabled(tab))
            continue;
        if (tab < count())
            m_tabBar->setCurrentIndex(tab);
        else
            markTool(tab);
        break;
    }
    return true;
}

void QtMyTabBar::markTool(int tab)
{
    // Selected, so that the bar shows it as the keyboard's place and
    // scrolls it into view; the module stays open meanwhile.
    m_markedTool = tab;
    m_tabBar->setCurrentIndex(tab);
    const QRect rect = m_tabBar->tabRect(tab);
    QToolTip::showText(m_tabBar->mapToGlobal(rect.bottomLeft()), m_tabBar->tabToolTip(tab), m_tabBar, rect);
}

void QtMyTabBar::unmarkTool()
{
    if (m_markedTool < 0)
        return;
    m_markedTool = -1;
    QToolTip::hideText();
    reselectOpenModuleTab();
}

void QtMyTabBar::reselectOpenModuleTab()
{
    // The module is open already. Asked for again, it would be opened in
    // the middle of opening another one when the keyboard leaves the bar
    // for the new module's widgets, which the switch back would delete.
    const QScopedValueRollback<bool> quiet(m_reselecting, true);
    m_tabBar->setCurrentIndex(m_currentIndex);
}

int QtMyTabBar::arrowStep(const QKeyEvent& key) const
{
    const bool vertical = shape() == QTabBar::RoundedWest || shape() == QTabBar::RoundedEast
        || shape() == QTabBar::TriangularWest || shape() == QTabBar::TriangularEast;
    const int forward = isRightToLeft() && !vertical ? -1 : 1;
    switch (key.key()) {
    case Qt::Key_Right:
        return forward;
    case Qt::Key_Left:
        return -forward;
    case Qt::Key_Down:
        return vertical ? 1 : 0;
    case Qt::Key_Up:
        return vertical ? -1 : 0;
    default:
        return 0;
    }
}

void QtMyTabBar::currentChangedSL(int index)
{
    if (index == -1) {
        m_currentIndex = -1;
        return;
    }
    if (index >= count()) {
        // Marked by the arrows: the tool waits for Space or Return.
        if (index == m_markedTool)
            return;
        m_markedTool = -1;
        reselectOpenModuleTab();
        emit toolButtonClickedSGN(index - count());
        return;
    }
    m_markedTool = -1;
    if (m_reselecting)
        return;
    // The open module's tab stays selected until the module is open: the
    // old module may store its patient first and wait for another program
    // under a dialog, over a window that shows the old module. The request
    // for the new one may also come to nothing.
    if (m_currentIndex >= 0 && index != m_currentIndex)
        reselectOpenModuleTab();
    emit currentChangedSGN(index);
}
