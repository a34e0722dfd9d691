/*
 * Gives the inherited editor a store it does not own, once, at construction.
 */
#include "Widgets/SettingsEditorTreeKorvelGUIApps.h"

#include "Widgets/SettingsEditor.h"

namespace krv {

SettingsEditorTreeKorvelGUIApps::SettingsEditorTreeKorvelGUIApps(QSettings* settings, QWidget* parent,
                                                                 SettingsEditor::Access access)
    : SettingsEditorTree(parent)
{
    // The access goes first, since setting the store already reads it.
    editor()->setAccess(std::move(access));
    editor()->setSettingsObject(settings, false);
}

SettingsEditorTreeKorvelGUIApps::~SettingsEditorTreeKorvelGUIApps() = default;

void SettingsEditorTreeKorvelGUIApps::setSettingsObject(QSettings*) {}

} // namespace krv
