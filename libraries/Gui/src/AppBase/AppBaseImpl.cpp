/*
 * Runs the application shell and keeps the current patient, study and data item for the facade.
 * The constructor with arguments works through a fixed sequence: application object, log streams,
 * splash screen, options, main window with module list, then the connections between them. After
 * that, run shows the window, turns the event loop and stores the options once the loop has ended.
 * Built without arguments, the object holds state only, so the shell operations test their window
 * and list pointers first. A change of a current item is announced through the facade and then
 * passed down a level. Leaving the program is decided in mayExit, for the facade's request as well
 * as the window's.
 */
#include "AppBase/AppBaseImpl.h"

#include "AppBase/AppBase.h"
#include "AppBase/AppBaseConfig.h"
#include "AppBase/ConfigItemSupport.h"
#include "AppBase/MainWindowConfig.h"
#include "AppBase/QtAppBaseConfigWidgetDataFactoryRegistration.h"
#include "AppBase/QtAppMainWindow.h"
#include "AppBase/QtAppModule.h"
#include "AppBase/QtConfigDialog.h"
#include "AppBase/QtModuleList.h"
#include "AppBase/QtModuleSelector.h"
#include "AppBase/QtScreenShotDialog.h"
#include "Base/LogLine.h"
#include "Base/QtCaProgressMonitor.h"
#include "Base/QtMessageBoxLogger.h"
#include "Base/Settings.h"
#include "Base/UserDialogs.h"
#include "Data/Configuration.h"
#include "Data/Patient.h"
#include "Data/Study.h"
#include "DataUtils/DataFactory.h"
#include "DataUtils/DataIterator.h"
#include "DataUtils/PatientStore.h"
#include "IO/DataIOManager.h"
#include "IO/DataTreeIO.h"
#include "IO/NamedRepositories.h"
#include "IO/RepositoryFolders.h"
#include "Widgets/SettingsEditorDialog.h"

#include <QApplication>
#include <QFileInfo>
#include <QPixmap>
#include <QScopedValueRollback>
#include <QSplashScreen>
#include <QTimer>

#include <iostream>

// Outside any namespace, where the resources' init functions are declared.
// Registering a bundle that is registered already changes nothing.
static void registerLibraryResources()
{
    // If the library is linked statically, its resources are registered only when linked code
    // refers to them; these calls are that reference, and the built-in splash picture depends on
    // it.
    Q_INIT_RESOURCE(krvGuiIcons);
    Q_INIT_RESOURCE(krvGuiIconsMore);
    Q_INIT_RESOURCE(krvGuiPlaceholder);
    Q_INIT_RESOURCE(krvGuiDragger);
    Q_INIT_RESOURCE(krvGuiPictures);
}

namespace {

// The position is also the number handed to the logger (0 for UINFO, 1 for UWARNING, 2 for UERROR)
// and the index into m_loggers and m_previousStreams, so the order here and the size of those
// arrays belong together.
const char* const userChannels[] = {"UINFO", "UWARNING", "UERROR"};

const QString builtInSplash = QStringLiteral(":/krvGui/splash");
const QString showModeKey = QStringLiteral("Korvel/Application/WindowShowMode");
constexpr int forcedSplashMilliseconds = 2500;

// Makes next current; false when it is the current one already.
template <class T>
bool change(DataPointer<T>& current, const DataPointer<T>& next)
{
    // The false return ends the chain from patient to study to item: a setter that gets it neither
    // announces anything nor selects anew on the level below.
    if (next == current)
        return false;
    current = next;
    return true;
}

// In milliseconds. Zero, the default, means no timer: the splash screen is then finished at the
// end of the constructor.
int splashTimer()
{
    return krv::Settings::get("Korvel/Application/SplashScreen.Timer", 0);
}

} // namespace

AppBaseImpl::AppBaseImpl() = default;

AppBaseImpl::AppBaseImpl(int& argc, char** argv, bool useConfiguration, bool forceSplashScreen)
    : m_useConfiguration(useConfiguration)
{
    // The steps below create widgets and pixmaps, which need a GUI application. One that exists
    // already is used and stays with its owner: m_application is then empty, and the destructor
    // deletes nothing.
    if (!QCoreApplication::instance())
        m_application = std::make_unique<QApplication>(argc, argv);
    // Needs the application object from above to find the program's path, and comes before the
    // first settings are read in initSplashScreen.
    setApplicationName();
    setLogStreams();
    // The program ends through quit, after mayExit has agreed. Without this line, Qt could end the
    // event loop merely because the last visible window was closed.
    QApplication::setQuitOnLastWindowClosed(false);
    // The factory is registered before loadConfigurationItem reads the stored configuration, so
    // that an item of this class can be created from it.
    if (m_useConfiguration) {
        createAppBaseConfigFactory();
        createQtAppBaseConfigWidgetFactory();
        linkDataToWidget("AppBaseConfig", "QtAppBaseConfigWidget", "Application Configuration", 4, "");
    }
    registerLibraryResources();
    initSplashScreen(forceSplashScreen);
    showSplashScreenMessage(tr("Reading configuration..."));
    loadConfigurationItem();
    showSplashScreenMessage(tr("Setting up main window..."));
    buildMainWindow();
    showSplashScreenMessage(tr("Initializing..."));
    QtCaProgressMonitor::attach(m_shellWindow.data());
    QtCaProgressMonitor::setFlushX(krv::Settings::get("Korvel/Application/ProgressBarFlushX", false));
    QtCaProgressMonitor::setSyncX(krv::Settings::get("Korvel/Application/ProgressBarSyncX", false));
    connect(m_shellWindow, SIGNAL(configRequest()), this, SLOT(showConfigDialog()));
    connect(m_shellWindow, SIGNAL(configFileEditorRequest()), this, SLOT(showConfigFileEditorDialog()));
    connect(m_shellWindow, SIGNAL(screenShotRequest()), this, SLOT(showScreenShotDialog()));
    // The window asks through this object, which decides once.
    m_shellWindow->setExitDecision([this](bool ask, bool blocked) { return mayExit(ask, blocked); });
    connect(m_shellWindow, &QtAppMainWindow::exitApplication, this, [] { QCoreApplication::quit(); });
    // Attached only now that the window exists, because reconfigure works on it. The destructor
    // detaches before the window goes.
    m_config->attach(Data::CONTENT_CHANGED, this, &AppBaseImpl::reconfigure);
    // Without a timer nothing else would close the splash screen, so it is finished here. A forced
    // one, or one with a timer, is closed by the single shot started in initSplashScreen.
    if (splashTimer() == 0 && !forceSplashScreen && m_splashScreen)
        m_splashScreen->finish(m_shellWindow.data());
}

// The order matters. Observing ends first, so no change of the options reaches a window being
// taken down. All widgets, the splash screen included, go before the application object, which Qt
// requires, and the channels get their former streams back before the loggers are deleted. The
// options and current items are released last.
AppBaseImpl::~AppBaseImpl()
{
    // An implementation that holds state only has no options item, hence the test.
    if (m_config)
        m_config->detach(Data::CONTENT_CHANGED, this, &AppBaseImpl::reconfigure);
    closeShell();
    m_splashScreen.reset();
    restoreLogStreams();
    m_application.reset();
    m_config.reset();
    m_currentDataItem.reset();
    m_currentStudy.reset();
    m_currentPatient.reset();
}

void AppBaseImpl::closeShell()
{
    // The list goes first, while the window it was built on still exists. Deleting null does
    // nothing, so this also suits an implementation without a shell. A second call relies on both
    // pointers reading null once their objects are gone.
    delete m_moduleList.data();
    delete m_shellWindow.data();
}

void AppBaseImpl::setApplicationName()
{
    // Takes the file name up to its first dot: "/opt/viewer.bin" gives "viewer", and "my.app.exe"
    // gives "my". An empty result leaves both names as they were.
    const QString name = QFileInfo(QCoreApplication::applicationFilePath()).baseName();
    if (name.isEmpty())
        return;
    QCoreApplication::setApplicationName(name);
    krv::Settings::setApplicationName(name);
}

void AppBaseImpl::setLogStreams()
{
    for (size_t i = 0; i < m_loggers.size(); ++i) {
        m_loggers[i] = std::make_unique<QtMessageBoxLogger>(static_cast<int>(i), getMainWindow());
        // The stream that was set before is kept, so that restoreLogStreams can put it back.
        m_previousStreams[i] = krv::Log::getInstance(userChannels[i], __FILE__, __LINE__).setOStream(m_loggers[i].get());
    }
    for (const char* channel : userChannels)
        krv::Log::getInstance(channel, __FILE__, __LINE__).setPrefix(0);
}

void AppBaseImpl::restoreLogStreams()
{
    // An entry that was never set, or was restored already, is skipped, so a repeated call changes
    // nothing.
    for (size_t i = 0; i < m_loggers.size(); ++i) {
        if (!m_loggers[i])
            continue;
        // A channel that was given another stream meanwhile keeps it.
        krv::Log& log = krv::Log::getInstance(userChannels[i], __FILE__, __LINE__);
        // Setting a stream is also the way to learn which one was in use. If that turns out to be
        // a foreign stream, it is put straight back.
        std::ostream* current = log.setOStream(m_previousStreams[i]);
        if (current != m_loggers[i].get())
            log.setOStream(current);
        // Deleted only now that the channel no longer writes to it.
        m_loggers[i].reset();
    }
}

void AppBaseImpl::loadConfigurationItem()
{
    // Stays empty when configurations are not used or the stored one cannot be read.
    DataPointer<Configuration> configuration(new Configuration);
    if (m_useConfiguration) {
        // An unreadable configuration leaves the defaults.
        krv::config::loadStoredConfiguration(m_configName, configuration);
        m_config = DataPointer<AppBaseConfig>(configuration->hasChildAndGet(m_configItemId));
    }
    // From here on the shell has an options item, which buildMainWindow and the constructor use
    // without testing it.
    if (!m_config) {
        m_config = new AppBaseConfig;
        // The lookup above goes by this identifier, so an item stored at the end of run can be
        // found at the next start.
        m_config->setId(m_configItemId);
    }
}

void AppBaseImpl::buildMainWindow()
{
    m_shellWindow = new QtAppMainWindow(m_config->mainWindowConfig(), nullptr, Qt::Window);
    m_mainWindow = m_shellWindow.data();
    m_moduleList = new QtModuleList(m_shellWindow, m_shellWindow);
    // Forwarded from signal to signal: whoever listens to the window hears of an activated module
    // without knowing the list.
    connect(m_moduleList, SIGNAL(activated(const QtAppModuleProxy*)), m_shellWindow,
            SIGNAL(moduleActivated(const QtAppModuleProxy*)));
    connect(m_shellWindow, SIGNAL(nextModuleRequest()), m_moduleList, SLOT(nextAround()));
    connect(m_shellWindow, SIGNAL(previousModuleRequest()), m_moduleList, SLOT(previousAround()));
}

void AppBaseImpl::initSplashScreen(bool force)
{
    // An earlier splash screen is dropped first, so launching again replaces it; without force and
    // with the setting off, none remains.
    m_splashScreen.reset();
    if (!krv::Settings::get("Korvel/Application/ShowSplashScreen", false) && !force)
        return;
    const QString path = krv::Settings::get("Korvel/Application/SplashScreen.ResourcePath", QString());
    m_splashScreen = std::make_unique<QSplashScreen>(QPixmap(path.isEmpty() ? builtInSplash : path),
                                                     Qt::WindowStaysOnTopHint);
    m_splashScreen->show();
    // Force overrides both settings: with ShowSplashScreen off and the timer at 0, a forced splash
    // screen still appears and closes after 2500 milliseconds. Unforced with a timer of 0, no shot
    // is started.
    const int delay = force ? forcedSplashMilliseconds : splashTimer();
    if (delay != 0)
        QTimer::singleShot(delay, this, SLOT(splashCloseSL()));
}

void AppBaseImpl::launchSplashScreen()
{
    initSplashScreen(true);
}

QSplashScreen* AppBaseImpl::splashScreen() const
{
    return m_splashScreen.get();
}

void AppBaseImpl::splashCloseSL()
{
    // Closing merely hides the widget. The object stays until it is replaced or the destructor
    // runs, so later messages still have a valid target.
    if (m_splashScreen)
        m_splashScreen->close();
    // Sent even when there is no splash screen any more. One that was finished by the constructor
    // does not come through here.
    if (m_appBase)
        m_appBase->sendSplashClosedEvent();
}

void AppBaseImpl::showSplashScreenMessage(const QString& text)
{
    if (!m_splashScreen)
        return;
    // The comparison is exact and anything else means the other side: "left" aligns left, while
    // "right", "Left" or a misspelling aligns right. The vertical setting works alike, with top as
    // the other side.
    const bool left = krv::Settings::get("Korvel/Application/ShowSplashScreenMessageLocationHorizontal",
                                         QStringLiteral("left")) == QLatin1String("left");
    const bool bottom = krv::Settings::get("Korvel/Application/ShowSplashScreenMessageLocationVertical",
                                           QStringLiteral("bottom")) == QLatin1String("bottom");
    const QColor color(krv::Settings::get("Korvel/Application/ShowSplashScreenMessageColor", QStringLiteral("#000000")));
    const Qt::Alignment alignment = (left ? Qt::AlignLeft : Qt::AlignRight) | (bottom ? Qt::AlignBottom : Qt::AlignTop);
    m_splashScreen->showMessage(text, alignment, color);
}

int AppBaseImpl::run()
{
    if (QtAppMainWindow* window = appMainWindow()) {
        window->activateWindow();
        window->raise();
    }
    // This is what first shows the window, so it must come before the event loop.
    setShowMode();
    setTouchScreenModeEnabled(m_config && m_config->isTouchScreenModeEnabled());
    // Returns once quit was called. The window and module list are normally still there, as the
    // destructor takes them down, so the options can be collected afterwards.
    QApplication::exec();
    // The modules' options are not stored anywhere else while the program
    // still runs.
    if (m_moduleList)
        m_moduleList->storeConfigurations();
    if (m_useConfiguration)
        storeConfigurationItem();
    return 0;
}

void AppBaseImpl::storeConfigurationItem()
{
    DataPointer<Configuration> configuration(new Configuration);
    configuration->setId(m_configItemId);
    configuration->addChild(m_config.get(), true);
    // A failure is reported and nothing more: the program is ending, and run returns 0 all the
    // same.
    const CaError error = DataIOManager::storeConfiguration(m_configName, configuration);
    if (error != CaError::nullError)
        KRV_ERROR << "AppBaseImpl::run(): " << "Could not store configuration. Reason: " << error.toString();
}

void AppBaseImpl::exitApplication()
{
    // Without the plain exit question, but a module's work and a patient that cannot be stored are
    // still asked about.
    if (mayExit(false, false))
        QCoreApplication::quit();
}

// True means the caller may quit. The modules are asked first, then the current patient is stored,
// and the plain question comes last, if at all. For example, with ask set, no module work and the
// patient stored, askExit decides; if the user has already agreed to a module's question, the
// answer is true without a second one.
bool AppBaseImpl::mayExit(bool ask, bool blocked)
{
    // A question's event loop hands a second close here: one question at a
    // time, answered on what it asked.
    if (m_decidingExit)
        return false;
    // Goes back to false on every return below, so a refused exit can be tried again.
    const QScopedValueRollback<bool> deciding(m_decidingExit, true);
    const QtAppModule::QuitAnswer work =
        m_moduleList ? m_moduleList->askBeforeQuit() : QtAppModule::QuitAnswer::NothingToAsk;
    // Ends here before the patient is stored, so a module's refusal has no effect on the stored
    // data.
    if (work == QtAppModule::QuitAnswer::Refused)
        return false;
    // Under a dialog that is no module's work (a question of a store, say)
    // the program stays, as Qt's own rule for a blocked window has it: the
    // work behind the dialog would go on in the middle of quitting.
    if (blocked && work == QtAppModule::QuitAnswer::NothingToAsk)
        return false;
    switch (storeCurrentPatient()) {
    case ExitStore::Refused:
        return false;
    case ExitStore::Agreed:
        letGoOfCurrentItems();
        return true;
    case ExitStore::Plain:
        break;
    }
    // Reached when the patient raised no question. Without ask or without a shell window there is
    // nobody to ask, and the exit is granted.
    QtAppMainWindow* window = appMainWindow();
    return !ask || work == QtAppModule::QuitAnswer::Agreed || !window || window->askExit();
}

// Reduces the outcome of storing to what mayExit needs: Plain when no question about the patient
// was answered, Agreed when the user gave up the patient's changes, Refused when the program must
// stay open.
AppBaseImpl::ExitStore AppBaseImpl::storeCurrentPatient()
{
    // An own reference keeps the patient alive through the questions below, whose event loops
    // could make another patient current.
    const DataPointer<Patient> patient = m_currentPatient;
    if (!patient)
        return ExitStore::Plain;
    const PatientStore::Asking asking{getMainWindow(), tr("Exit"), tr("Exit without storing the patient %1?"),
                                      tr("No keeps the program open, with the patient as it is here.")};
    const PatientStore::Result result = PatientStore::store(patient, PatientStore::StaleCopy::Ask, asking);
    // Told before any decision, so the user knows the outcome of storing when the question comes.
    PatientStore::tell(result);
    if (result.stored)
        return ExitStore::Plain;
    // The user kept the copy that is out of step with the stored one; quitting would lose it.
    if (result.staleCopyKept)
        return ExitStore::Refused;
    // Read again quietly, as nothing was changed here, or let go of as the
    // user agreed.
    if (result.staleCopyDropped)
        return result.asked ? ExitStore::Agreed : ExitStore::Plain;
    // Not stored for a reason of its own (its folder gone, say): with
    // nothing changed in it, nothing is lost, and only the plain question
    // is asked.
    if (PatientStore::letGoUnchanged(*patient, result))
        return ExitStore::Plain;
    // What remains is a patient with changes that could not be stored, so the user decides whether
    // they may be lost.
    return PatientStore::askToLetGo(*patient, result, asking) ? ExitStore::Agreed : ExitStore::Refused;
}

void AppBaseImpl::letGoOfCurrentItems()
{
    // Bypasses the setters on purpose of quitting: no event is sent and nothing new is selected.
    // Elsewhere this would leave the modules showing items that are no longer current.
    m_currentDataItem.reset();
    m_currentStudy.reset();
    m_currentPatient.reset();
}

bool AppBaseImpl::addModule(QtAppModule* module)
{
    // Without a shell there is no list to register with, and the caller gets false as for a null
    // module.
    if (!module || !m_moduleList)
        return false;
    showSplashScreenMessage(tr("Loading module: %1...").arg(module->name()));
    // A negative result from the list means the module was not registered.
    return m_moduleList->registerModule(module) >= 0;
}

void AppBaseImpl::activateModule(const QString& name)
{
    if (m_moduleList)
        m_moduleList->activate(name);
}

void AppBaseImpl::setModuleSelector(QtModuleSelector* selector)
{
    // A selector needs both the window that shows it and the list it controls, so nothing is
    // connected unless all three exist.
    QtAppMainWindow* window = appMainWindow();
    if (!selector || !window || !m_moduleList)
        return;
    QtModuleList* list = m_moduleList.data();
    // From the list to the selector, which thus follows the state of the modules. Signals are not
    // repeated for late listeners: a module registered before this call is not reported through
    // these connections.
    connect(list, SIGNAL(registered(QString, int)), selector, SLOT(addModule(QString, int)));
    connect(list, SIGNAL(activated(QString, int)), selector, SLOT(moduleActivated(QString, int)));
    connect(list, SIGNAL(deactivated(QString, int)), selector, SLOT(moduleDeactivated(QString, int)));
    connect(list, SIGNAL(enabled(QString, int)), selector, SLOT(moduleEnabled(QString, int)));
    connect(list, SIGNAL(disabled(QString, int)), selector, SLOT(moduleDisabled(QString, int)));
    // From the selector to the list, which does the work. These connections are matched by their
    // text at run time, so a changed signature shows up as a Qt warning and not as a build error.
    // Set a selector once: connecting the same pair again would deliver each signal twice.
    connect(selector, SIGNAL(activateModule(QString)), list, SLOT(activate(QString)));
    connect(selector, SIGNAL(activateModule(int)), list, SLOT(activate(int)));
    connect(selector, SIGNAL(deactivateAllModules()), list, SLOT(deactivateAll()));
    connect(selector, SIGNAL(previousModule()), list, SLOT(previous()));
    connect(selector, SIGNAL(nextModule()), list, SLOT(next()));
    connect(selector, SIGNAL(enableModule(QString)), list, SLOT(enableModule(QString)));
    connect(selector, SIGNAL(enableModule(int)), list, SLOT(enableModule(int)));
    connect(selector, SIGNAL(disableModule(QString)), list, SLOT(disableModule(QString)));
    connect(selector, SIGNAL(disableModule(int)), list, SLOT(disableModule(int)));
    window->setModuleSelector(selector);
}

void AppBaseImpl::setApplicationIdentification(const QString& title, const QIcon& icon, const QString& iconText)
{
    // Holds for the whole application and is set even without a shell window.
    QApplication::setWindowIcon(icon);
    QtAppMainWindow* window = appMainWindow();
    if (!window)
        return;
    window->setWindowTitle(title);
    window->setWindowIcon(icon);
    window->setWindowIconText(iconText);
}

void AppBaseImpl::setTouchScreenModeEnabled(bool enabled)
{
    // Without a shell window the remembered mode stays as it is, too.
    QtAppMainWindow* window = appMainWindow();
    if (!window)
        return;
    // Off is announced only when it was on: a start without touch-screen
    // mode announces nothing.
    if (enabled) {
        window->setIconSize(QSize(100, 100));
        window->setTouchScreenMode(true);
        if (m_appBase)
            m_appBase->sendTouchScreenModeOnEvent();
    } else if (m_touchScreenModeApplied) {
        window->setTouchScreenMode(false);
        if (m_appBase)
            m_appBase->sendTouchScreenModeOffEvent();
    }
    // Remembers what was applied, for the next call. Called with false, true, false, false, this
    // method announces nothing, on, off, nothing; a repeated true announces on again.
    m_touchScreenModeApplied = enabled;
}

void AppBaseImpl::setShowMode()
{
    QWidget* window = getMainWindow();
    if (!window)
        return;
    // Read anew at each call, so a setting edited meanwhile takes effect at the next reconfigure.
    // Case does not matter: "FullScreen" is compared as "fullscreen", while the warning below
    // quotes the value as it was written.
    const QString setting = krv::Settings::get(showModeKey, QStringLiteral("normal"));
    const QString mode = setting.toLower();
    if (mode == QLatin1String("minimized")) {
        window->showMinimized();
    } else if (mode == QLatin1String("maximized")) {
        window->showMaximized();
    } else if (mode == QLatin1String("fullscreen")) {
        window->showFullScreen();
    } else {
        // A window that is never shown leaves the program running where
        // nobody can reach it, not even to repair the setting in the
        // settings editor.
        if (mode != QLatin1String("normal")) {
            KRV_WARNING << "The setting \"" << showModeKey << "\" holds \"" << setting
                        << "\", which is none of minimized, normal, maximized and fullscreen;"
                           " the window is shown normal.";
        }
        window->showNormal();
    }
    window->raise();
}

// Runs on each content change of the options item and applies everything again, as the event does
// not say which option changed.
void AppBaseImpl::reconfigure(CaSubject*, void*, const char*, void*)
{
    setTouchScreenModeEnabled(m_config->isTouchScreenModeEnabled());
    setShowMode();
}

QWidget* AppBaseImpl::getMainWindow() const
{
    return m_mainWindow.data();
}

QtAppMainWindow* AppBaseImpl::appMainWindow() const
{
    // Null also when the main window is of another class, as one given to setMainWindow may be.
    // The callers then skip what only the shell's own window can do.
    return qobject_cast<QtAppMainWindow*>(m_mainWindow.data());
}

void AppBaseImpl::setMainWindow(QWidget* window)
{
    // Changes the window that is used, not the one that is owned: closeShell deletes the window in
    // m_shellWindow, so one given here stays with its owner.
    m_mainWindow = window;
}

QtModuleList* AppBaseImpl::moduleList() const
{
    return m_moduleList.data();
}

DataPointer<AppBaseConfig> AppBaseImpl::applicationConfiguration() const
{
    return m_config;
}

void AppBaseImpl::setBusyCursor()
{
    // Calls are not counted: one resetCursor ends any number of these.
    if (m_mainWindow)
        m_mainWindow->setCursor(Qt::WaitCursor);
}

void AppBaseImpl::resetCursor()
{
    if (m_mainWindow)
        m_mainWindow->unsetCursor();
}

DataPointer<Patient> AppBaseImpl::getCurrentPatient() const
{
    return m_currentPatient;
}

DataPointer<Study> AppBaseImpl::getCurrentStudy() const
{
    return m_currentStudy;
}

DataPointer<Data> AppBaseImpl::getCurrentDataItem() const
{
    return m_currentDataItem;
}

// A patient with a study and an item normally leads to three announcements, in the order patient,
// study, item. While the patient's is sent, the study and item are still the former ones; they
// follow with announcements of their own. If the study was null and the new patient has none, the
// chain ends after the first.
void AppBaseImpl::setCurrentPatient(DataPointer<Patient> patient)
{
    if (!change(m_currentPatient, patient))
        return;
    if (m_appBase)
        m_appBase->sendCurrentPatientChangedEvent();
    // Without a patient no study of the previous one may stay current.
    setCurrentStudy(firstStudy(patient.get()));
}

// Also the second step of a patient change. Called directly, it leaves the current patient alone
// and does not check that the study belongs to it.
void AppBaseImpl::setCurrentStudy(DataPointer<Study> study)
{
    if (!change(m_currentStudy, study))
        return;
    if (m_appBase)
        m_appBase->sendCurrentStudyChangedEvent();
    // Without a study no item of the previous one may stay current.
    setCurrentDataItem(firstItem(study.get()));
}

// The last step of the chain, with nothing below it to select.
void AppBaseImpl::setCurrentDataItem(DataPointer<Data> item)
{
    if (!change(m_currentDataItem, item))
        return;
    if (m_appBase)
        m_appBase->sendCurrentDataItemChangedEvent();
}

DataPointer<Study> AppBaseImpl::firstStudy(Patient* patient)
{
    if (!patient)
        return DataPointer<Study>();
    DataIterator position(patient, DataIterator::STUDY);
    // Advanced before the first test, so the position the iterator starts at is never taken as the
    // result.
    for (++position; position.isValid(); ++position) {
        if (position.isStudy())
            return DataPointer<Study>(position.get());
    }
    return DataPointer<Study>();
}

DataPointer<Data> AppBaseImpl::firstItem(Study* study)
{
    if (!study)
        return DataPointer<Data>();
    DataIterator position(study, DataIterator::CHILD | DataIterator::DATA | DataIterator::PROCESS_DATA);
    // The first item of any of the three kinds wins, in the order in which the iterator meets
    // them; no kind is preferred.
    for (++position; position.isValid(); ++position) {
        if (position.isData() || position.isProcessData() || position.isChild())
            return DataPointer<Data>(position.get());
    }
    return DataPointer<Data>();
}

void AppBaseImpl::unixSignalHandler(int)
{
}

void AppBaseImpl::showConfigDialog()
{
    // Nothing is applied after the dialog: a change it makes to the options item arrives through
    // reconfigure.
    QtConfigDialog dialog(m_config, m_moduleList.data(), nullptr);
    dialog.exec();
}

void AppBaseImpl::showConfigFileEditorDialog()
{
    std::cout << "AppBaseImpl::showConfigFileEditorDialog" << std::endl;
    // The repository values typed are one naming when the editor closes,
    // however it is closed: until then every use keeps the folders it had.
    krv::RepositoryFolders::Naming naming;
    {
        // The inner block destroys the editor before the naming ends, so whatever it does while
        // closing still belongs to the same naming.
        krv::SettingsEditorDialog dialog;
        dialog.exec();
    }
    // Named together, recorded as one set, and made or told at once rather
    // than at their first use.
    naming.end();
    // The open patient takes an earlier binary data folder named now with
    // its patient folder, without a restart.
    if (m_currentPatient)
        krv::NamedRepositories::takeNamed(*m_currentPatient);
}

void AppBaseImpl::showScreenShotDialog()
{
    // Without a current patient, the dialog is given null.
    QtScreenShotDialog dialog(m_currentPatient.get());
    dialog.grab(m_mainWindow.data());
}
