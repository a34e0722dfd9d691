/*
 * Keeps two maps in one process-wide object: links from class id to widget name, and registrations
 * from widget name to the object that builds the widget. A request for a widget goes from the
 * item's class id through its link to the registration, and the dialog functions show the result.
 * Because the two maps are joined only at that lookup, links and registrations may be made in
 * either order, as long as both exist before the widget is requested.
 */
#include "DataUtils/DataFactory.h"

#include "Base/LogLine.h"
#include "Data/Data.h"
#include "DataUtils/QtDataConfigurationDialog.h"
#include "DataUtils/QtDataConfigurationWidget.h"

#include <QDialog>

KRV_DEFINE_ERROR_ID(DataFactory, noConfigurationWidgetError);
KRV_DEFINE_ERROR_ID(DataFactory, operationCanceledError);

DataFactory::Registration::Registration() = default;

DataFactory::Registration::~Registration() = default;

void DataFactory::Registration::registerWidget(Registration* registration)
{
    DataFactory::registerWidget(registration);
}

DataFactory::DataFactory() = default;

DataFactory::~DataFactory() = default;

DataFactory& DataFactory::instance()
{
    // Made on first use, by the registrations of the libraries as they
    // load; lives until the process ends.
    static DataFactory factory;
    return factory;
}

void DataFactory::linkDataToWidget(const std::string& classId, const std::string& widgetName,
                                   const std::string& description, int type, const std::string& extra)
{
    Link link;
    link.widgetName = widgetName;
    // The fallback is stored here, so dataDescriptionList() has a text to show even for a link
    // made without one.
    link.description = description.empty() ? classId : description;
    link.extra = extra;
    link.type = type;
    instance().m_links[classId] = link;
}

void DataFactory::registerWidget(Registration* registration)
{
    if (!registration)
        return;
    // This calls the virtual name(), so an object that registers itself must do so from the
    // constructor of the class that overrides it; during the constructor of Registration the
    // function is still pure virtual. A name seen for the first time gets an empty entry here,
    // which the test below then fills.
    std::unique_ptr<Registration>& entry = instance().m_registrations[registration->name()];
    // The same object registered again stays; another one replaces it.
    if (entry.get() != registration)
        entry.reset(registration);
}

QtDataConfigurationWidget* DataFactory::configurationWidget(Data* data, QWidget* parent)
{
    if (!data)
        return nullptr;
    const DataFactory& factory = instance();
    const auto link = factory.m_links.find(data->getClassId().toStdString());
    if (link == factory.m_links.end())
        return nullptr;
    const auto registration = factory.m_registrations.find(link->second.widgetName);
    if (registration == factory.m_registrations.end())
        return nullptr;
    return registration->second->configurationWidget(data, QString::fromStdString(link->second.extra), parent);
}

CaError DataFactory::displayConfigurationDialog(Data* data, QString* name)
{
    return displayConfigurationDialog(data, name, QString(), nullptr);
}

CaError DataFactory::displayConfigurationDialog(Data* data, QString* name, const QString& title,
                                                std::unique_ptr<QWidget> header)
{
    // A null item is only logged here; configurationWidget() then returns null, and the call ends
    // with noConfigurationWidgetError.
    if (!data)
        KRV_ERROR << "Data is not defined";
    QtDataConfigurationWidget* widget = configurationWidget(data, nullptr);
    if (!widget)
        return CaError(noConfigurationWidgetError);
    // The dialog takes the widget into its own tree and deletes it with it.
    QtDataConfigurationDialog dialog(widget, name, nullptr);
    // An empty title, as the shorter overload passes, leaves the dialog's own title in place.
    if (!title.isEmpty())
        dialog.setWindowTitle(title);
    if (header)
        dialog.setHeader(header.release());
    if (dialog.exec() != QDialog::Accepted)
        return CaError(operationCanceledError);
    return CaError::nullError;
}

// Both list functions run through this loop over the sorted map, so index i of the ids and index i
// of the descriptions belong to the same link as long as no link is made between the two calls.
template <class Take>
QStringList DataFactory::collect(int mask, Take take)
{
    QStringList result;
    for (const auto& entry : instance().m_links) {
        // Every bit of mask must be set, not just one: type 5 (binary 101) passes for masks 0, 1,
        // 4 and 5, but not for 2 or 6.
        if ((entry.second.type & mask) == mask)
            result << QString::fromStdString(take(entry));
    }
    return result;
}

QStringList DataFactory::dataList(int mask)
{
    return collect(mask, [](const auto& entry) { return entry.first; });
}

QStringList DataFactory::dataDescriptionList(int mask)
{
    return collect(mask, [](const auto& entry) { return entry.second.description; });
}

Data* DataFactory::dataInstance(const QString& classId)
{
    return Data::createInstance(classId);
}

bool DataFactory::isType(Data* data, int mask)
{
    // Reading the class id needs no reference: taking and dropping one
    // would delete an item that nobody holds yet.
    if (!data)
        return false;
    const DataFactory& factory = instance();
    const auto link = factory.m_links.find(data->getClassId().toStdString());
    // The test against end() has to come first, since an unlinked class has no type to read.
    return link != factory.m_links.end() && (link->second.type & mask) == mask;
}

bool DataFactory::isValidId(const QString&)
{
    return true;
}

void linkDataToWidget(const std::string& classId, const std::string& widgetName, const std::string& description,
                      int type, const std::string& extra)
{
    DataFactory::linkDataToWidget(classId, widgetName, description, type, extra);
}
