/*
 * Provides a loading widget that, on OK, writes a small file and points its data item at it.
 * Linking creates the data factory and registers the widget under its name, then returns the link
 * that ties it to the data class.
 */
#include "FileItemWidget.h"

#include "Base/URI.h"
#include "Data/Data.h"
#include "Data/KeyValueData.h"
#include "GuiTestSession.h"

#include <QDir>
#include <QFile>

namespace {

class FileItemRegistration : public DataFactory::Registration
{
public:
    FileItemRegistration() { registerWidget(this); }
    // The link made in linkFileItemWidget() names the widget by this same text, so change both
    // together.
    std::string name() const override { return "FileItemWidget"; }
    QtDataConfigurationWidget* configurationWidget(Data* data, const QString& extra, QWidget* parent) override
    {
        return new FileItemWidget(data, extra, parent);
    }
};

} // namespace

FileItemWidget::FileItemWidget(Data* data, const QString& extra, QWidget* parent)
    : QtDataConfigurationWidget(data, extra, parent)
{
}

bool FileItemWidget::ok()
{
    // The GUID keeps items apart: GUID 42 gives Loaded_42/content.txt.
    const QString folder = krv::test::GuiTestSession::binaryDataRepository() + "/Loaded_" + data()->getGUID() + "/";
    QDir().mkpath(folder);
    QFile file(folder + "content.txt");
    if (!file.open(QIODevice::WriteOnly) || file.write("loaded\n") != 7)
        return false;
    return data()->setUri("FileURI", krv::URI::createFileURI("text", file.fileName())) == CaError::nullError;
}

krv::test::ScopedDataLink linkFileItemWidget()
{
    createKeyValueDataFactory();
    new FileItemRegistration; // the registry owns it
    return krv::test::ScopedDataLink("KeyValueData", {"FileItemWidget", "Test File", 2});
}
