#pragma once

#include "Data/Data.h"
#include "DataUtils/DataFactory.h"
#include "DataUtils/QtDataConfigurationWidget.h"

#include <QPointer>

#include <memory>
#include <string>

// An item of any class id, so that every test links classes of its own.
class TaggedItem : public Data
{
public:
    explicit TaggedItem(const QString& classId)
        : Data(classId + "-item"), m_classId(classId)
    {
    }
    _krv::StringMixer getClassId() const override { return m_classId; }

private:
    QString m_classId;
};

class RecordingWidget;

// What the widgets of one registration do and what was done to them.
struct WidgetScript
{
    QString tag;
    bool accept = true;
    bool offerDefaults = false;
    int okCalls = 0;
    int cancelCalls = 0;
    int saveAsDefaultCalls = 0;
    bool registrationDeleted = false;
    QPointer<RecordingWidget> lastWidget;
};

// A configuration widget that answers ok() as scripted and counts calls.
class RecordingWidget : public QtDataConfigurationWidget
{
public:
    RecordingWidget(Data* data, const QString& extra, QWidget* parent, std::shared_ptr<WidgetScript> script);

    bool ok() override;
    void cancel() override;
    bool canSaveAsDefault() override;
    void saveAsDefault() override;

    Data* item() const { return data(); }
    QString extraText() const { return extra(); }
    QString tag() const { return m_script->tag; }

private:
    std::shared_ptr<WidgetScript> m_script;
};

// Registers itself under name and builds RecordingWidgets with the script.
class RecordingRegistration : public DataFactory::Registration
{
public:
    RecordingRegistration(std::string name, std::shared_ptr<WidgetScript> script);
    ~RecordingRegistration() override;

    std::string name() const override { return m_name; }
    QtDataConfigurationWidget* configurationWidget(Data* data, const QString& extra, QWidget* parent) override;

    // Hands itself to the registry once more.
    void registerAgain() { registerWidget(this); }

private:
    std::string m_name;
    std::shared_ptr<WidgetScript> m_script;
};

// A script registered under name; the registry owns the registration.
std::shared_ptr<WidgetScript> registerRecordingWidget(const std::string& name, const QString& tag = QString());
