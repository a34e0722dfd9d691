#include "Base/SettingsText.h"

#include <QFile>
#include <QSettings>
#include <QTemporaryDir>

#include <exception>
#include <memory>
#include <new>

namespace krv {

namespace {

const char* const textFileName = "settings.ini";

// A new folder only this process can enter, gone with the object: below
// folder, or in the temporary folder. Every text has a file of a new name:
// the toolkit keeps what it read of a file by the file's name, and would
// take it for the next file of that name when size and time agree.
std::unique_ptr<QTemporaryDir> makePrivateFolder(const QString& folder, QString* problem)
{
    auto made = folder.isEmpty() ? std::make_unique<QTemporaryDir>()
                                 : std::make_unique<QTemporaryDir>(folder + QStringLiteral("/text-XXXXXX"));
    if (made->isValid())
        return made;
    *problem = QStringLiteral("no private folder could be made for it: ") + made->errorString();
    return nullptr;
}

} // namespace

bool parseSettingsText(const QByteArray& text, QVariantMap* values, QString* problem, const QString& folder)
{
    const std::unique_ptr<QTemporaryDir> own = makePrivateFolder(folder, problem);
    if (!own)
        return false;
    const QString path = own->filePath(QString::fromLatin1(textFileName));
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size() || !file.flush()) {
            *problem = QStringLiteral("its copy in a private folder could not be written: ")
                       + file.errorString();
            return false;
        }
    }
    try {
        const QSettings reader(path, QSettings::IniFormat);
        // The toolkit parses a group when one of its keys is first asked
        // for: all of them now, inside this block.
        QVariantMap read;
        for (const QString& key : reader.allKeys())
            read.insert(key, reader.value(key));
        *values = std::move(read);
        return true;
    } catch (const std::bad_alloc&) {
        *problem = QStringLiteral("the memory ran out while it was read");
    } catch (const std::exception& failure) {
        *problem = QStringLiteral("reading it failed: ") + QString::fromLocal8Bit(failure.what());
    } catch (...) {
        *problem = QStringLiteral("reading it failed");
    }
    return false;
}

bool composeSettingsText(const QVariantMap& values, QByteArray* text, QString* problem, const QString& folder)
{
    const std::unique_ptr<QTemporaryDir> own = makePrivateFolder(folder, problem);
    if (!own)
        return false;
    const QString path = own->filePath(QString::fromLatin1(textFileName));
    try {
        QSettings writer(path, QSettings::IniFormat);
        for (auto value = values.cbegin(); value != values.cend(); ++value)
            writer.setValue(value.key(), value.value());
        writer.sync();
        if (writer.status() != QSettings::NoError) {
            *problem = QStringLiteral("its text could not be made in a private folder");
            return false;
        }
    } catch (const std::bad_alloc&) {
        *problem = QStringLiteral("the memory ran out while its text was made");
        return false;
    }
    QFile file(path);
    // No values make no file.
    if (!file.exists()) {
        text->clear();
        return true;
    }
    if (!file.open(QIODevice::ReadOnly)) {
        *problem = QStringLiteral("its text could not be read back: ") + file.errorString();
        return false;
    }
    *text = file.readAll();
    return true;
}

} // namespace krv
