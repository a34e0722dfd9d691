#pragma once

#include "krvCoreExport.h"

#include "Vector2d.h"
#include "Vector3d.h"

#include <QMetaType>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <memory>
#include <string>

class QSettings;

Q_DECLARE_METATYPE(Vector2d)
Q_DECLARE_METATYPE(Vector3d)

namespace krv {

class SettingsFiles;

// The one persistent key/value store of user settings. Every read names a
// default; a key not stored yet is written back with it and logged, so that
// the store comes to list every setting the program uses. A key that
// another program wrote to the file meanwhile is read, not replaced by the
// default (SettingsFiles).
class KRV_CORE_EXPORT Settings
{
public:
    static QVariant get(const QString& key, const QVariant& defaultValue);
    static QString get(const QString& key, const QString& defaultValue);
    static QString get(const QString& key, const char* defaultValue);
    static std::string get(const QString& key, const std::string& defaultValue);
    static int get(const QString& key, int defaultValue);
    static double get(const QString& key, double defaultValue);
    static bool get(const QString& key, bool defaultValue);
    static QSize get(const QString& key, const QSize& defaultValue);
    // The numerics library's vectors: the image library's krv::Vector2d is
    // another type.
    static ::Vector2d get(const QString& key, const ::Vector2d& defaultValue);
    static ::Vector3d get(const QString& key, const ::Vector3d& defaultValue);

    static void set(const QString& key, const QString& value);
    static void set(const QString& key, const char* value);
    static void set(const QString& key, const std::string& value);
    static void set(const QString& key, int value);
    static void set(const QString& key, double value);
    static void set(const QString& key, bool value);
    static void set(const QString& key, const QSize& value);
    static void set(const QString& key, const QVariant& value);
    static void set(const QString& key, const ::Vector2d& value);
    static void set(const QString& key, const ::Vector3d& value);

    static bool isKey(const QString& key);
    static void remove(const QString& key);
    static QStringList getAllKeys(const QString& group);
    static void saveDB();
    static void viewAll();

    // The store keeps the names it was created with; later calls change
    // only what these members hold.
    static void setApplicationName(const QString& name);
    static void setOrganizationName(const QString& name);
    static void setDomainName(const QString& name);

protected:
    virtual ~Settings();

private:
    friend class SettingsEditorDialog;

    // The store over its files, read at once (see SettingsFiles).
    Settings();

    static Settings& instance();
    static QSettings* getSettingsDB();
    static void writePendingChanges();
    // Whether the store holds key, read again first when a file of the
    // store changed since it last read it.
    static bool holds(const QString& key);
    // At process exit: the last write, after which the files are left
    // alone.
    static void finish();
    template <typename T>
    static T getVector(const QString& key, const T& defaultValue);

    std::unique_ptr<SettingsFiles> m_files;

    static Settings* m_instance;
    static QSettings* m_settings;
    static QString m_applicationName;
    static QString m_organizationName;
    static QString m_domainName;
};

} // namespace krv
