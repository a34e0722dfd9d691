/*
 * Keeps the modules' proxies and moves activity from one to another, telling the outside through
 * signals. Registration wraps a module in a proxy, wires its signals to the list and the main
 * window, and announces it. Requests by name become an index through findIndex(), and they and the
 * stepping slots end in activate(int), where the switch happens. Entries are only appended until
 * the destructor runs, so an index stays valid for the list's life.
 */
#include "AppBase/QtModuleList.h"

#include "AppBase/QtAppMainWindow.h"
#include "AppBase/QtAppModule.h"
#include "AppBase/QtAppModuleProxy.h"

namespace {

enum class Receiver { List, MainWindow };

// One connection, held as SIGNAL and SLOT strings. Qt looks these up at run time, so after a
// renaming the table still compiles and the connection fails with only a warning.
struct ModuleWire
{
    const char* signal;
    Receiver receiver;
    const char* slot;
};

// What a module steers: the list, and the main window's control area and
// touch-screen mode.
const ModuleWire moduleWires[] = {
    {SIGNAL(activateNextModule()), Receiver::List, SLOT(next())},
    {SIGNAL(activatePrevModule()), Receiver::List, SLOT(previous())},
    {SIGNAL(activateModule(QString)), Receiver::List, SLOT(activate(QString))},
    {SIGNAL(deactivateAllModules()), Receiver::List, SLOT(deactivateAll())},
    {SIGNAL(enableModule(QString)), Receiver::List, SLOT(enableModule(QString))},
    {SIGNAL(disableModule(QString)), Receiver::List, SLOT(disableModule(QString))},
    {SIGNAL(controlAreaSize(int)), Receiver::MainWindow, SLOT(setControlAreaSize(int))},
    {SIGNAL(enableTouchScreenMode(bool)), Receiver::MainWindow, SLOT(setTouchScreenMode(bool))},
};

} // namespace

QtModuleList::QtModuleList(QtAppMainWindow* mainWindow, QObject* parent)
    : QObject(parent), m_mainWindow(mainWindow)
{
}

QtModuleList::~QtModuleList()
{
    // Each module is unwired first, so that its requests during deactivation no longer reach the
    // list. Its configuration is stored before clear() deletes the proxy.
    for (const auto& entry : m_proxies) {
        if (QtAppModule* module = entry->module())
            wireModule(module, false);
        entry->deactivate();
        entry->storeConfiguration();
    }
    m_proxies.clear();
}

void QtModuleList::wireModule(QtAppModule* module, bool connecting)
{
    for (const ModuleWire& wire : moduleWires) {
        QObject* receiver = wire.receiver == Receiver::List ? static_cast<QObject*>(this) : m_mainWindow.data();
        if (!receiver)
            continue;
        if (connecting)
            connect(module, wire.signal, receiver, wire.slot);
        else
            disconnect(module, wire.signal, receiver, wire.slot);
    }
}

int QtModuleList::registerModule(QtAppModule* module)
{
    if (!module || !m_mainWindow)
        return -1;
    m_proxies.push_back(std::make_unique<QtAppModuleProxy>(module, m_mainWindow.data()));
    wireModule(module, true);
    const int index = static_cast<int>(m_proxies.size()) - 1;
    // Announced before it is activated, so that a selector has an entry for the module when
    // activated() arrives.
    emit registered(module->name(), index);
    if (m_proxies.size() == 1) {
        // A receiver of registered() may already have activated index 0, as a tab bar can when its
        // first tab becomes current. Clearing the index keeps activate(0) from returning early, so
        // activation and its signals run in either case.
        m_current = -1;
        activate(0);
    }
    return index;
}

QtAppModuleProxy* QtModuleList::currentModuleProxy() const
{
    return isIndex(m_current) ? proxy(m_current) : nullptr;
}

QString QtModuleList::currentName() const
{
    const QtAppModuleProxy* current = currentModuleProxy();
    return current ? current->moduleName() : QString();
}

bool QtModuleList::isIndex(int index) const
{
    return index >= 0 && index < static_cast<int>(m_proxies.size());
}

// Of two modules with the same name the first is found. The result -1 makes activate() deactivate
// everything, while enabling and disabling ignore it.
int QtModuleList::findIndex(const QString& name) const
{
    for (size_t i = 0; i < m_proxies.size(); ++i) {
        if (m_proxies[i]->moduleName() == name)
            return static_cast<int>(i);
    }
    return -1;
}

void QtModuleList::activate(QString name)
{
    activate(findIndex(name));
}

void QtModuleList::activate(int index)
{
    if (!isIndex(index)) {
        deactivateAll();
        return;
    }
    if (index == m_current)
        return;
    if (isIndex(m_current)) {
        proxy(m_current)->deactivate();
        // Sent while m_current is still the old index, since currentName() reads it.
        emit deactivated(currentName(), m_current);
    }
    // Changed before the proxy is activated, so that code called from there already finds the new
    // module current.
    m_current = index;
    QtAppModuleProxy* next = proxy(index);
    next->activate();
    emit activated(currentName(), index);
    emit activated(next);
}

void QtModuleList::deactivateAll()
{
    for (size_t i = 0; i < m_proxies.size(); ++i) {
        m_proxies[i]->deactivate();
        emit deactivated(m_proxies[i]->moduleName(), static_cast<int>(i));
    }
    if (m_mainWindow)
        m_mainWindow->raiseContextWidget(0);
}

void QtModuleList::next()
{
    // Does not wrap: with three modules and index 2 current this asks for 3, which is outside the
    // list and deactivates all. From -1 it reaches module 0.
    activate(m_current + 1);
}

void QtModuleList::previous()
{
    activate(m_current - 1);
}

void QtModuleList::nextAround()
{
    activateAround(1);
}

void QtModuleList::previousAround()
{
    activateAround(-1);
}

void QtModuleList::activateAround(int step)
{
    const int count = static_cast<int>(m_proxies.size());
    // Without a current module, the first step lands on the first module
    // (or, going back, on the last).
    const int from = isIndex(m_current) ? m_current : (step > 0 ? count - 1 : 0);
    // The current module is no candidate for itself. An empty list has no candidates, so the
    // modulo by zero below is not reached.
    const int candidates = isIndex(m_current) ? count - 1 : count;
    for (int offset = 1; offset <= candidates; ++offset) {
        // Adding count turns a negative remainder into an index: among 3 modules, one step back
        // from 0 gives -1, then 2; one step forward from 2 gives 3 % 3 = 0.
        const int index = ((from + step * offset) % count + count) % count;
        if (proxy(index)->isEnabled()) {
            activate(index);
            return;
        }
    }
}

void QtModuleList::enableModule(QString name)
{
    enableModule(findIndex(name));
}

void QtModuleList::enableModule(int index)
{
    setModuleEnabled(index, true);
}

void QtModuleList::disableModule(QString name)
{
    disableModule(findIndex(name));
}

void QtModuleList::disableModule(int index)
{
    setModuleEnabled(index, false);
}

void QtModuleList::setModuleEnabled(int index, bool on)
{
    if (!isIndex(index))
        return;
    QtAppModuleProxy* target = proxy(index);
    target->setEnabled(on);
    if (on)
        emit enabled(target->moduleName(), index);
    else
        emit disabled(target->moduleName(), index);
}

void QtModuleList::generateEvents()
{
    // A module's registered() precedes its other signals, as a selector needs the entry first.
    for (size_t i = 0; i < m_proxies.size(); ++i) {
        const int index = static_cast<int>(i);
        emit registered(m_proxies[i]->moduleName(), index);
        if (!m_proxies[i]->isEnabled())
            emit disabled(m_proxies[i]->moduleName(), index);
    }
    if (isIndex(m_current)) {
        emit activated(currentName(), m_current);
        emit activated(proxy(m_current));
    }
}

void QtModuleList::storeConfigurations()
{
    for (const auto& entry : m_proxies)
        entry->storeConfiguration();
}

QtAppModule::QuitAnswer QtModuleList::askBeforeQuit()
{
    QtAppModule::QuitAnswer answer = QtAppModule::QuitAnswer::NothingToAsk;
    for (const auto& entry : m_proxies) {
        QtAppModule* module = entry->module();
        const QtAppModule::QuitAnswer own = module ? module->askBeforeQuit() : QtAppModule::QuitAnswer::NothingToAsk;
        if (own == QtAppModule::QuitAnswer::Refused)
            return own;
        // An earlier Agreed is kept when a later module has nothing to ask.
        if (own == QtAppModule::QuitAnswer::Agreed)
            answer = own;
    }
    return answer;
}
