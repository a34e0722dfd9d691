#pragma once

#include "Base/CaError.h"
#include "krvGuiExport.h"

#include <QString>
#include <QStringList>

#include <map>
#include <memory>
#include <string>

class Data;
class QtDataConfigurationWidget;
class QWidget;

// The registry that ties data classes to the widgets that configure or load
// their items, and shows such a widget in a modal dialog. Links (class id to
// widget name, description, extra text and type bits) are made by the code
// that decides which widget a class uses; registrations (widget name to the
// object that builds the widget) are made when a library loads.
//
// Items made by dataInstance() come with a count of 0: hold them in a
// DataPointer before showing them in a dialog, whose widget holds and then
// releases its own reference.
class KRV_GUI_EXPORT DataFactory
{
public:
    // Builds one widget class for items; named after the widget class.
    class KRV_GUI_EXPORT Registration
    {
    public:
        virtual ~Registration();
        virtual std::string name() const = 0;
        // A new widget for the item, owned by the caller (or by parent).
        virtual QtDataConfigurationWidget* configurationWidget(Data* data, const QString& extra,
                                                               QWidget* parent) = 0;

        Registration(const Registration&) = delete;
        Registration& operator=(const Registration&) = delete;

    protected:
        Registration();
        // Hands the registration to the registry, which owns it from then on.
        static void registerWidget(Registration* registration);
    };

    static const std::string& noConfigurationWidgetError;
    static const std::string& operationCanceledError;

    virtual ~DataFactory();

    DataFactory(const DataFactory&) = delete;
    DataFactory& operator=(const DataFactory&) = delete;

    // Replaces an earlier link of the class id. An empty description
    // describes the class by its id.
    static void linkDataToWidget(const std::string& classId, const std::string& widgetName,
                                 const std::string& description, int type,
                                 const std::string& extra = std::string());
    // Takes over the registration, replacing (and deleting) an earlier one
    // of the same name.
    static void registerWidget(Registration* registration);

    // A new widget for the item by its class's link; null for a null item,
    // an unlinked class or an unregistered widget name.
    static QtDataConfigurationWidget* configurationWidget(Data* data, QWidget* parent);
    // Shows the item's widget in a modal dialog; with a name, also an edit
    // of the item's name, written back cleaned on OK. The null error when
    // the user accepted, operationCanceledError when not, and
    // noConfigurationWidgetError (nothing shown) without a widget.
    static CaError displayConfigurationDialog(Data* data, QString* name = nullptr);
    // The same in a dialog of that window title, with the header above the
    // item's name and settings (whom the item is added to); the header goes
    // with the dialog, or at once where none is shown.
    static CaError displayConfigurationDialog(Data* data, QString* name, const QString& title,
                                              std::unique_ptr<QWidget> header);

    // The linked class ids whose type holds every bit of mask, by class id;
    // mask 0 takes every link.
    static QStringList dataList(int mask);
    // The descriptions of the same links, in the same order.
    static QStringList dataDescriptionList(int mask);
    // A new item of the class with a count of 0; null for an unknown class.
    static Data* dataInstance(const QString& classId);
    // Whether the item's class is linked with a type holding every bit of
    // mask; false for a null item. The item's count is not touched.
    static bool isType(Data* data, int mask);
    // The check of entered item names: every text passes.
    static bool isValidId(const QString& id);

private:
    struct Link
    {
        std::string widgetName;
        std::string description;
        std::string extra;
        int type = 0;
    };

    DataFactory();

    static DataFactory& instance();
    template <class Take>
    static QStringList collect(int mask, Take take);

    std::map<std::string, Link> m_links;
    std::map<std::string, std::unique_ptr<Registration>> m_registrations;
};

// The same as DataFactory::linkDataToWidget.
KRV_GUI_EXPORT void linkDataToWidget(const std::string& classId, const std::string& widgetName,
                                     const std::string& description, int type,
                                     const std::string& extra = std::string());

// Defines the exported create function of a registrable widget class X,
// createXFactory() (declare it in the header of XDataFactoryRegistration,
// whose constructor registers the object), and calls it when the library
// loads. Every call registers one more object under the same name.
#define KRV_DATA_FACTORY_REGISTRATION(Widget)                                  \
    int create##Widget##Factory()                                              \
    {                                                                          \
        /* The registration enters itself; the registry owns it. */            \
        new Widget##DataFactoryRegistration;                                   \
        return 1;                                                              \
    }                                                                          \
    namespace {                                                                \
    [[maybe_unused]] const int Widget##Registered = create##Widget##Factory(); \
    }
