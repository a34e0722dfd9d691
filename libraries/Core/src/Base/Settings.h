#pragma once

#include "krvCoreExport.h"

#include "Vector2d.h"
#include "Vector3d.h"

#include <QHash>
#include <QMetaType>
#include <QRecursiveMutex>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>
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
// default (SettingsFiles). Its functions may be called from any thread.
//
// Each write of a key is counted (set, remove, also of a group above the
// key, and the settings editor, which writes through set): writing a
// setting, also with the value it holds, is the user's word on it, as the
// repository folders take a folder named again. A read, a default written
// back, and the file read again finding what another program wrote are no
// writes of this program's.
class KRV_CORE_EXPORT Settings
{
public:
    static QVariant get(const QString& key, const QVariant& defaultValue);
    // The value as get gives it, with how many times this program has
    // written key since it started, both at one moment: a write in another
    // thread comes wholly before or wholly after.
    static QVariant get(const QString& key, const QVariant& defaultValue, quint64* writes);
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

    // Stores value under key where key still holds placeholder, a default
    // that a read stored and that the program now knows better (a folder
    // derived from where the user's data goes): the program's own finding,
    // not counted as a write, and whatever was written under key meanwhile
    // stays. Gives the value key holds then.
    static QVariant settleDefault(const QString& key, const QVariant& placeholder, const QVariant& value);

    static bool isKey(const QString& key);
    // Removes key and the keys below it, each counted as written.
    static void remove(const QString& key);
    static QStringList getAllKeys(const QString& group);
    static void saveDB();
    static void viewAll();

    // The store itself, held: while a handle lives, no other use of the
    // store comes between (every function here takes the same lock), so
    // that a caller that works on the store directly (the settings editor,
    // which lists a group by entering it) leaves no read of another thread
    // falling into a group it entered. The one way to the store from
    // outside; any thread.
    class KRV_CORE_EXPORT Held
    {
    public:
        ~Held();
        Held(const Held&) = delete;
        Held& operator=(const Held&) = delete;

        QSettings& store() const;

    private:
        friend class Settings;
        Held();
    };
    static Held hold();

    // The store keeps the names it was created with; later calls change
    // only what these members hold.
    static void setApplicationName(const QString& name);
    static void setOrganizationName(const QString& name);
    static void setDomainName(const QString& name);

protected:
    virtual ~Settings();

private:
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
    // Held across every use of the store and its count of writes.
    static QRecursiveMutex& lock();
    // The value of key, its default stored first where it holds none;
    // whether it was stored. With the lock held.
    static QVariant valueOf(const QString& key, const QVariant& defaultValue, bool* stored);
    // The count of writes of key; with the lock held.
    static quint64& writesOf(const QString& key);

    std::unique_ptr<SettingsFiles> m_files;
    QRecursiveMutex m_lock;
    // By key in the store's form: groups a single "/" apart, none at
    // either end.
    QHash<QString, quint64> m_writes;

    static Settings* m_instance;
    static QSettings* m_settings;
    static QString m_applicationName;
    static QString m_organizationName;
    static QString m_domainName;
};

} // namespace krv
