/*
 * Provides a configuration widget whose answers a test scripts, and the registration that builds
 * it. registerRecordingWidget() makes one WidgetScript shared by the test, the registration and
 * its widgets. Tests set the answers there and read the counts afterwards, even when the widgets
 * are gone.
 */
#include "RecordingWidget.h"

RecordingWidget::RecordingWidget(Data* data, const QString& extra, QWidget* parent,
                                 std::shared_ptr<WidgetScript> script)
    : QtDataConfigurationWidget(data, extra, parent), m_script(std::move(script))
{
    // Kept as a QPointer, so it turns null once the widget is deleted.
    m_script->lastWidget = this;
}

bool RecordingWidget::ok()
{
    ++m_script->okCalls;
    return m_script->accept;
}

void RecordingWidget::cancel()
{
    ++m_script->cancelCalls;
}

bool RecordingWidget::canSaveAsDefault()
{
    return m_script->offerDefaults;
}

void RecordingWidget::saveAsDefault()
{
    ++m_script->saveAsDefaultCalls;
}

RecordingRegistration::RecordingRegistration(std::string name, std::shared_ptr<WidgetScript> script)
    : m_name(std::move(name)), m_script(std::move(script))
{
    registerWidget(this);
}

RecordingRegistration::~RecordingRegistration()
{
    // Tells the test, whose share keeps the script alive, that the registry let go.
    m_script->registrationDeleted = true;
}

QtDataConfigurationWidget* RecordingRegistration::configurationWidget(Data* data, const QString& extra,
                                                                      QWidget* parent)
{
    return new RecordingWidget(data, extra, parent, m_script);
}

std::shared_ptr<WidgetScript> registerRecordingWidget(const std::string& name, const QString& tag)
{
    auto script = std::make_shared<WidgetScript>();
    script->tag = tag;
    new RecordingRegistration(name, script); // enters and is owned by the registry
    return script;
}
