/*
 * Shows a tab per module and turns the tab bar's two signals into requests: a module tab asks for
 * its module, a tool tab emits a signal that is forwarded to the main window. The constructor adds
 * the tools, which the bar holds back until the first module tab exists, so module tabs take the
 * lower positions. Two maps translate between module indexes and tab positions.
 */
#include "AppBase/QtModuleTabSelector.h"

#include "AppBase/AppBase.h"
#include "AppBase/QtMyTabBar.h"
#include "Base/Resources.h"

#include <QPainter>
#include <QPixmap>
#include <QTransform>
#include <QVBoxLayout>

namespace {

struct ToolTab
{
    const char* icon;
    const char* toolTip;
    const char* request;
    // The main window's signal, or its slot when it is one.
    const char* receiver;
};

// In the order of the selector's Tool values.
const ToolTab toolTabs[] = {
    {"Screenshot", "Create Screenshot", SIGNAL(screenShotRequestSGN()), SIGNAL(screenShotRequest())},
    {"Configure", "Application Configuration", SIGNAL(configRequestSGN()), SIGNAL(configRequest())},
    {"ConfigureFileEditor", "Launch Application Configuration File Editor", SIGNAL(configFileEditorRequestSGN()),
     SIGNAL(configFileEditorRequest())},
    {"Exit", "Quit Application", SIGNAL(exitRequestSGN()), SLOT(exitRequest())},
};

QTabBar::Shape shapeAt(QtModuleSelector::Position position)
{
    switch (position) {
    case QtModuleSelector::Left:
        return QTabBar::RoundedWest;
    case QtModuleSelector::Right:
        return QTabBar::RoundedEast;
    case QtModuleSelector::Top:
        return QTabBar::RoundedNorth;
    case QtModuleSelector::Bottom:
        return QTabBar::RoundedSouth;
    }
    // Reached for a position outside the four named values, which the int-based enum allows.
    return QTabBar::RoundedNorth;
}

} // namespace

QtModuleTabSelector::QtModuleTabSelector(Position position, bool screenshot, bool config, bool configFileEditor,
                                         bool exit)
    : QtModuleSelector(position), m_tabBar(new QtMyTabBar(this))
{
    auto* layout = new QVBoxLayout(this);
    int left = 0;
    int right = 0;
    // The left and right margins stay as the style gives them; only top and bottom become 2.
    layout->getContentsMargins(&left, nullptr, &right, nullptr);
    layout->setContentsMargins(left, 2, right, 2);
    layout->addWidget(m_tabBar);
    m_tabBar->setContentsMargins(0, 2, 0, 2);
    m_tabBar->setIconSize(QSize(22, 22));
    m_tabBar->show();

    connect(m_tabBar, SIGNAL(currentChangedSGN(int)), this, SLOT(currentTabChanged(int)));
    connect(m_tabBar, SIGNAL(toolButtonClickedSGN(int)), this, SLOT(toolButtonClickedSL(int)));

    // In the order of Tool, whose values index this array as well as toolTabs.
    const bool wanted[] = {screenshot, config, configFileEditor, exit};
    for (int tool = Screenshot; tool <= Exit; ++tool) {
        if (wanted[tool])
            addTool(static_cast<Tool>(tool));
    }
    m_tabBar->setShape(shapeAt(position));
}

QtModuleTabSelector::~QtModuleTabSelector() = default;

void QtModuleTabSelector::addTool(Tool tool)
{
    const ToolTab& tab = toolTabs[tool];
    const QString name = QString::fromLatin1(tab.icon);
    // Tools must be added before the first module: only then does the bar return a position among
    // the tools, the same number a click reports later. Without the screenshot tool, Configuration
    // gets 0, ConfigFileEditor 1 and Exit 2; with 3 modules Exit is tab 5, reported as 5 - 3 = 2.
    m_toolIndexes[static_cast<size_t>(tool)] = m_tabBar->addToolButton(
        createOffsetIcon(Resources::icon(name, QString()), 0, 0), name, QString::fromLatin1(tab.toolTip));
    AppBase* application = AppBase::instance();
    // The request is connected only if the main window already exists when the selector is built.
    if (QWidget* mainWindow = application ? application->getMainWindow() : nullptr)
        connect(this, tab.request, mainWindow, tab.receiver);
}

void QtModuleTabSelector::addModule(QString name, int index)
{
    const int tab = m_tabBar->addTab(name);
    m_moduleToTab.insert(index, tab);
    m_tabToModule.insert(tab, index);
}

void QtModuleTabSelector::moduleActivated(QString, int index)
{
    const auto tab = m_moduleToTab.constFind(index);
    // Selecting the tab comes back through currentTabChanged() as a request for this module. The
    // list already has it as current and ignores the request, which ends the loop.
    if (tab != m_moduleToTab.constEnd())
        m_tabBar->setCurrentIndex(tab.value());
}

void QtModuleTabSelector::moduleDeactivated(QString, int)
{
}

void QtModuleTabSelector::moduleDisabled(QString, int)
{
}

void QtModuleTabSelector::moduleEnabled(QString, int)
{
}

void QtModuleTabSelector::currentTabChanged(int index)
{
    // The bar can report its first tab while addTab() is still running, before the map has the
    // entry; the default 0 then names the first module.
    emit activateModule(m_tabToModule.value(index, 0));
}

void QtModuleTabSelector::toolButtonClickedSL(int index)
{
    // Tools that were not created hold -1, so a negative index would match one of them.
    if (index < 0)
        return;
    if (index == m_toolIndexes[Screenshot])
        emit screenShotRequestSGN();
    else if (index == m_toolIndexes[Configuration])
        emit configRequestSGN();
    else if (index == m_toolIndexes[ConfigFileEditor])
        emit configFileEditorRequestSGN();
    else if (index == m_toolIndexes[Exit])
        emit exitRequestSGN();
}

QIcon QtModuleTabSelector::createOffsetIcon(const QIcon& icon, int dx, int dy)
{
    const QSize size = icon.actualSize(QSize(20, 20));
    // A 20 by 20 icon without offset gets a 22 by 22 canvas, the icon size set on the bar. At the
    // top or bottom it is drawn from (2, 2), at the sides from (0, 0).
    QPixmap canvas(size.width() + dx + 2, size.height() + dy + 2);
    canvas.fill(Qt::transparent);
    QPainter painter(&canvas);
    const QPixmap picture = icon.pixmap(size);
    // Called during construction, so the virtual getPosition() does not reach an override in a
    // derived class.
    const Position position = getPosition();
    if (position == Left || position == Right) {
        const QPixmap upright = picture.transformed(QTransform().rotate(position == Left ? 90 : -90));
        painter.drawPixmap(0, 0, upright);
    } else {
        painter.drawPixmap(canvas.width() - picture.width(), canvas.height() - picture.height(), picture);
    }
    painter.end();
    return QIcon(canvas);
}
