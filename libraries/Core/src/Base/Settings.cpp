#include "Base/Settings.h"

#include "Base/LogLine.h"
#include "Base/SettingsFileCheck.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>
#include <QStringList>

#include <cstdlib>
#include <iostream>
#include <memory>
#include <vector>

namespace krv {

namespace {

const char* const defaultApplicationName = "korvelDefaultAppName";
// A neutral name of our own; it names the directory of the settings file.
const char* const frameworkDomain = "korvel.example.org";

QString executableFileName()
{
    const QString path = QCoreApplication::instance()
                             ? QCoreApplication::applicationFilePath()
                             : QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget();
    return QFileInfo(path).fileName();
}

// The files the store reads from the user's own folder, named as the
// toolkit names them for its native format on this system. The
// system-wide files it reads after them are the administrator's. Where the
// native format is not such a file, none.
QStringList userSettingsFiles(const QString& organization, const QString& application)
{
#if defined(Q_OS_UNIX) && !defined(Q_OS_DARWIN)
    QString folder = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    if (folder.isEmpty())
        folder = QDir::homePath() + QStringLiteral("/.config");
    const QString group = organization.isEmpty() ? QStringLiteral("Unknown Organization") : organization;
    QStringList files;
    if (!application.isEmpty())
        files << folder + QLatin1Char('/') + group + QLatin1Char('/') + application + QStringLiteral(".conf");
    files << folder + QLatin1Char('/') + group + QStringLiteral(".conf");
    return files;
#else
    Q_UNUSED(organization)
    Q_UNUSED(application)
    return QStringList();
#endif
}

// A file name that the store can neither read nor write, for an entry that
// could not be moved aside: below an entry that is no folder nothing can
// be, and a folder the toolkit does not open as a file.
QString unusableFileName(const QString& entry)
{
    return QFileInfo(entry).isDir() ? entry : entry + QStringLiteral("/unsaved.conf");
}

} // namespace

Settings* Settings::m_instance = nullptr;
QSettings* Settings::m_settings = nullptr;
QString Settings::m_applicationName = QString::fromLatin1(defaultApplicationName);
QString Settings::m_organizationName = QString::fromLatin1(frameworkDomain);
QString Settings::m_domainName = QString::fromLatin1(frameworkDomain);

Settings::Settings(QString& report)
{
    if (m_applicationName == QLatin1String(defaultApplicationName)) {
        const QString executable = executableFileName();
        if (!executable.isEmpty())
            m_applicationName = executable;
    }
    qRegisterMetaType<::Vector3d>("Vector3d");
    qRegisterMetaTypeStreamOperators<::Vector3d>("Vector3d");
    qRegisterMetaType<::Vector2d>("Vector2d");
    qRegisterMetaTypeStreamOperators<::Vector2d>("Vector2d");
    // Each file is judged before any store reads it. While the checks live,
    // the store shares what they read.
    std::vector<std::unique_ptr<SettingsFileCheck>> checks;
    QStringList reports;
    QString unreadable;
    for (const QString& file : userSettingsFiles(m_organizationName, m_applicationName)) {
        checks.push_back(std::make_unique<SettingsFileCheck>(file));
        if (!checks.back()->problem().isEmpty())
            reports << checks.back()->report();
        if (!checks.back()->isReadable() && unreadable.isEmpty())
            unreadable = file;
    }
    report = reports.join(QLatin1Char('\n'));
    // A store in the native format would read every one of its files:
    // with one that must not be read, the settings of this run are kept in
    // memory only.
    if (unreadable.isEmpty())
        m_settings = new QSettings(QSettings::NativeFormat, QSettings::UserScope, m_organizationName,
                                   m_applicationName);
    else
        m_settings = new QSettings(unusableFileName(unreadable), QSettings::IniFormat);
    // QSettings writes its changes from the event loop or when it is
    // destroyed, and this one never is: what the loop has not written yet
    // goes out when the application object goes, and again at process exit
    // for changes made without one (or after it).
    qAddPostRoutine(&Settings::writePendingChanges);
    std::atexit(&Settings::writePendingChanges);
    KRV_INFO << "Using application configuration file: '" << m_settings->fileName() << "'";
}

Settings::~Settings()
{
    m_settings->sync();
    delete m_settings;
    m_settings = nullptr;
}

Settings& Settings::instance()
{
    // Lives until the process ends; its destructor never runs, so settings
    // stay usable from other static destructors.
    if (!m_instance) {
        QString report;
        m_instance = new Settings(report);
        // Only once the store is there: the user's message box runs an
        // event loop, in which the store may be used.
        if (!report.isEmpty()) {
            KRV_WARNING << report;
            KRV_UWARNING << report;
        }
    }
    return *m_instance;
}

QSettings* Settings::getSettingsDB()
{
    instance();
    return m_settings;
}

QVariant Settings::get(const QString& key, const QVariant& defaultValue)
{
    QSettings* store = getSettingsDB();
    if (!store->contains(key)) {
        KRV_INFO << "Key: '" << key << "' not yet in config file. Adding key with default argument '"
                 << defaultValue.toString() << "' " << "(type: " << int(defaultValue.type()) << ").";
        store->setValue(key, defaultValue);
    }
    return store->value(key);
}

QString Settings::get(const QString& key, const QString& defaultValue)
{
    return get(key, QVariant(defaultValue)).toString();
}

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
    getSettingsDB()->setValue(key, value);
}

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

bool Settings::isKey(const QString& key)
{
    return getSettingsDB()->contains(key);
}

void Settings::remove(const QString& key)
{
    getSettingsDB()->remove(key);
}

QStringList Settings::getAllKeys(const QString& group)
{
    QSettings* store = getSettingsDB();
    if (group.isEmpty())
        return store->allKeys();
    store->beginGroup(group);
    const QStringList keys = store->allKeys();
    store->endGroup();
    return keys;
}

void Settings::saveDB()
{
    getSettingsDB()->sync();
}

void Settings::writePendingChanges()
{
    if (m_settings)
        m_settings->sync();
}

void Settings::viewAll()
{
    if (!m_instance)
        return;
    for (const QString& key : m_settings->allKeys()) {
        const QVariant value = m_settings->value(key);
        std::cout << key.toStdString() << ": "
                  << (value.isNull() ? std::string("NULL") : value.toString().toStdString())
                  << std::endl;
    }
}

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
