/*
 * Keeps one process-wide settings store behind typed get and set calls. The first use creates the
 * instance, which picks the file from the organization and application names. Reads end in
 * valueOf(), which stores the default of a missing key and then reads the key back; the typed
 * overloads convert the result. A recursive lock guards reads and writes of the store, and a
 * counter per key lets callers notice that a value was set or removed.
 */
#include "Base/Settings.h"

#include "Base/LogLine.h"
#include "Base/SettingsFiles.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QMutexLocker>
#include <QSettings>

#include <cstdlib>
#include <iostream>

namespace krv {

namespace {

const char* const defaultApplicationName = "korvelDefaultAppName";
// A neutral name of our own; it names the directory of the settings file.
const char* const frameworkDomain = "korvel.example.org";

QString executableFileName()
{
    // applicationFilePath() needs the application object; without one, the link that Linux keeps
    // to the running executable is followed instead.
    const QString path = QCoreApplication::instance()
                             ? QCoreApplication::applicationFilePath()
                             : QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget();
    return QFileInfo(path).fileName();
}

// The key as the store knows it: "a//b/" and "/a/b" are "a/b".
QString storeKey(const QString& key)
{
    return key.split(QLatin1Char('/'), Qt::SkipEmptyParts).join(QLatin1Char('/'));
}

} // namespace

Settings* Settings::m_instance = nullptr;
QSettings* Settings::m_settings = nullptr;
QString Settings::m_applicationName = QString::fromLatin1(defaultApplicationName);
QString Settings::m_organizationName = QString::fromLatin1(frameworkDomain);
QString Settings::m_domainName = QString::fromLatin1(frameworkDomain);

Settings::Settings()
{
    // The built-in name stands for "not set": only then does the executable's file name take its
    // place. It stays when that name cannot be found.
    if (m_applicationName == QLatin1String(defaultApplicationName)) {
        const QString executable = executableFileName();
        if (!executable.isEmpty())
            m_applicationName = executable;
    }
    // Before any file is read: values of these types are read from them.
    qRegisterMetaType<::Vector3d>("Vector3d");
    qRegisterMetaTypeStreamOperators<::Vector3d>("Vector3d");
    qRegisterMetaType<::Vector2d>("Vector2d");
    qRegisterMetaTypeStreamOperators<::Vector2d>("Vector2d");
    m_files = std::make_unique<SettingsFiles>(m_organizationName, m_applicationName);
    m_settings = m_files->store();
    // QSettings writes its changes from the event loop or when it is
    // destroyed, and this one never is: what the loop has not written yet
    // goes out when the application object goes, and again at process exit
    // for changes made without one (or after it).
    qAddPostRoutine(&Settings::writePendingChanges);
    std::atexit(&Settings::finish);
    KRV_INFO << "Using application configuration file: '" << m_files->storeFile() << "'";
}

Settings::~Settings()
{
    m_settings = nullptr;
}

Settings& Settings::instance()
{
    // Lives until the process ends; its destructor never runs, so settings
    // stay usable from other static destructors.
    if (!m_instance) {
        m_instance = new Settings();
        // Only once the store is there: the user's message box runs an
        // event loop, in which the store may be used.
        SettingsFiles::deliverReports();
    }
    return *m_instance;
}

QSettings* Settings::getSettingsDB()
{
    // Called for its effect: m_settings is null until the instance exists.
    instance();
    return m_settings;
}

QRecursiveMutex& Settings::lock()
{
    // The lock is a member, so asking for it creates the instance first.
    return instance().m_lock;
}

Settings::Held::Held()
{
    // The same thread may go on calling get() and set() while it holds this, because the mutex is
    // recursive.
    lock().lock();
}

Settings::Held::~Held()
{
    lock().unlock();
}

QSettings& Settings::Held::store() const
{
    return *getSettingsDB();
}

// The lock lasts as long as the returned object: keep it in a named variable, since a discarded
// temporary unlocks at once.
Settings::Held Settings::hold()
{
    return Held();
}

quint64& Settings::writesOf(const QString& key)
{
    // The normalised key makes "/a/b" and "a//b" share one count. Use the reference only while the
    // lock is held.
    return instance().m_writes[storeKey(key)];
}

QVariant Settings::valueOf(const QString& key, const QVariant& defaultValue, bool* stored)
{
    QSettings* store = getSettingsDB();
    *stored = !holds(key);
    if (*stored)
        store->setValue(key, defaultValue);
    // Read back even after storing the default, so that the first call and later ones both answer
    // from the store. Callers hold the lock.
    return store->value(key);
}

QVariant Settings::get(const QString& key, const QVariant& defaultValue)
{
    return get(key, defaultValue, nullptr);
}

QVariant Settings::get(const QString& key, const QVariant& defaultValue, quint64* writes)
{
    bool stored = false;
    QVariant value;
    {
        // Value and count are read under one lock, so the count belongs to exactly this value.
        // Storing the default does not raise it.
        const QMutexLocker locker(&lock());
        value = valueOf(key, defaultValue, &stored);
        if (writes)
            *writes = writesOf(key);
    }
    // Logged after unlocking, because a log stream may run an event loop.
    if (stored)
        KRV_INFO << "Key: '" << key << "' not yet in config file. Adding key with default argument '"
                 << defaultValue.toString() << "' " << "(type: " << int(defaultValue.type()) << ").";
    return value;
}

QVariant Settings::settleDefault(const QString& key, const QVariant& placeholder, const QVariant& value)
{
    const QMutexLocker locker(&lock());
    bool stored = false;
    const QVariant held = valueOf(key, placeholder, &stored);
    // Anything but the placeholder was stored by someone else and wins. A missing key has just
    // received the placeholder from valueOf(), so it goes on to receive value.
    if (held != placeholder)
        return held;
    getSettingsDB()->setValue(key, value);
    return value;
}

QString Settings::get(const QString& key, const QString& defaultValue)
{
    // The explicit QVariant selects the general overload; passing the QString on would call this
    // function again without end.
    return get(key, QVariant(defaultValue)).toString();
}

// Without this overload a literal would go to the bool one, as the built-in pointer conversion
// outranks the one to QString. The same holds for set().
QString Settings::get(const QString& key, const char* defaultValue)
{
    return get(key, QString::fromUtf8(defaultValue));
}

std::string Settings::get(const QString& key, const std::string& defaultValue)
{
    return get(key, QVariant(defaultValue.c_str())).toString().toStdString();
}

int Settings::get(const QString& key, int defaultValue)
{
    // A stored text that is no number gives 0, not the default.
    return get(key, QVariant(defaultValue)).toInt();
}

double Settings::get(const QString& key, double defaultValue)
{
    return get(key, QVariant(defaultValue)).toDouble();
}

bool Settings::get(const QString& key, bool defaultValue)
{
    return get(key, QVariant(defaultValue)).toBool();
}

QSize Settings::get(const QString& key, const QSize& defaultValue)
{
    return get(key, QVariant(defaultValue)).toSize();
}

template <typename T>
T Settings::getVector(const QString& key, const T& defaultValue)
{
    const QVariant value = get(key, QVariant::fromValue(defaultValue));
    // A stored value that cannot become a T yields the default, but stays in the store.
    if (!value.canConvert<T>())
        return defaultValue;
    return value.value<T>();
}

::Vector2d Settings::get(const QString& key, const ::Vector2d& defaultValue)
{
    return getVector(key, defaultValue);
}

::Vector3d Settings::get(const QString& key, const ::Vector3d& defaultValue)
{
    return getVector(key, defaultValue);
}

void Settings::set(const QString& key, const QVariant& value)
{
    // Value and counter change under one lock, so a reader that asks for both never sees one
    // without the other. Setting an equal value counts as well.
    const QMutexLocker locker(&lock());
    getSettingsDB()->setValue(key, value);
    ++writesOf(key);
}

// The typed overloads only wrap their value and end in the QVariant one, so each call is counted
// once.
void Settings::set(const QString& key, const QString& value)
{
    set(key, QVariant(value));
}

void Settings::set(const QString& key, const char* value)
{
    set(key, QVariant(QString::fromUtf8(value)));
}

void Settings::set(const QString& key, const std::string& value)
{
    set(key, QVariant(QString::fromStdString(value)));
}

void Settings::set(const QString& key, int value)
{
    set(key, QVariant(value));
}

void Settings::set(const QString& key, double value)
{
    set(key, QVariant(value));
}

void Settings::set(const QString& key, bool value)
{
    set(key, QVariant(value));
}

void Settings::set(const QString& key, const QSize& value)
{
    set(key, QVariant(value));
}

void Settings::set(const QString& key, const ::Vector2d& value)
{
    set(key, QVariant::fromValue(value));
}

void Settings::set(const QString& key, const ::Vector3d& value)
{
    set(key, QVariant::fromValue(value));
}

bool Settings::holds(const QString& key)
{
    QSettings* store = getSettingsDB();
    if (store->contains(key))
        return true;
    // Another program may have written the key since the store last read
    // its file: then its value is read, never replaced by the default.
    if (!m_instance->m_files->changedSinceRead())
        return false;
    // sync() also writes the store's own unsaved changes, so rereading the file does not lose
    // them.
    store->sync();
    return store->contains(key);
}

bool Settings::isKey(const QString& key)
{
    const QMutexLocker locker(&lock());
    // Asks the store as it stands: unlike holds(), this does not check whether the file has
    // changed.
    return getSettingsDB()->contains(key);
}

void Settings::remove(const QString& key)
{
    const QMutexLocker locker(&lock());
    const QString removed = storeKey(key);
    // Removing a key takes everything below it along, so those keys are counted too, and they must
    // be listed while they still exist. With "a/b" and "a/c" stored, removing "a" raises the
    // counts of "a/b", "a/c" and "a".
    for (const QString& below : getAllKeys(removed))
        ++writesOf(removed + QLatin1Char('/') + below);
    getSettingsDB()->remove(key);
    ++writesOf(removed);
}

QStringList Settings::getAllKeys(const QString& group)
{
    const QMutexLocker locker(&lock());
    QSettings* store = getSettingsDB();
    if (group.isEmpty())
        return store->allKeys();
    // The group is state of the shared store: it must be closed before the lock is released, or
    // other calls would look up their keys inside it. Keys come back relative to the group, "a/b"
    // in "a" as "b".
    store->beginGroup(group);
    const QStringList keys = store->allKeys();
    store->endGroup();
    return keys;
}

void Settings::saveDB()
{
    {
        const QMutexLocker locker(&lock());
        getSettingsDB()->sync();
    }
    // Outside the lock: the user's box runs an event loop.
    SettingsFiles::deliverReports();
}

void Settings::writePendingChanges()
{
    // Tests the pointer instead of calling instance(), which would create a store just to write
    // nothing.
    if (!m_settings)
        return;
    {
        const QMutexLocker locker(&lock());
        m_settings->sync();
    }
    SettingsFiles::deliverReports();
}

void Settings::finish()
{
    // Pending changes have to go out before the files are closed.
    writePendingChanges();
    if (m_instance)
        m_instance->m_files->close();
}

void Settings::viewAll()
{
    // Printing alone does not create the store.
    if (!m_instance)
        return;
    const QMutexLocker locker(&lock());
    for (const QString& key : m_settings->allKeys()) {
        const QVariant value = m_settings->value(key);
        std::cout << key.toStdString() << ": "
                  << (value.isNull() ? std::string("NULL") : value.toString().toStdString())
                  << std::endl;
    }
}

// Works only before the first use of the settings, since the constructor reads the name once; so
// does the organization name.
void Settings::setApplicationName(const QString& name)
{
    m_applicationName = name;
}

void Settings::setOrganizationName(const QString& name)
{
    m_organizationName = name;
}

void Settings::setDomainName(const QString& name)
{
    m_domainName = name;
}

} // namespace krv
