#include "Widgets/SettingsEditorTreeKorvelGUIApps.h"

#include "Widgets/SettingsEditor.h"

namespace krv {

SettingsEditorTreeKorvelGUIApps::SettingsEditorTreeKorvelGUIApps(QSettings* settings, QWidget* parent)
    : SettingsEditorTree(parent)
{
    editor()->setSettingsObject(settings, false);
}

SettingsEditorTreeKorvelGUIApps::~SettingsEditorTreeKorvelGUIApps() = default;

void SettingsEditorTreeKorvelGUIApps::setSettingsObject(QSettings*) {}

} // namespace krv
