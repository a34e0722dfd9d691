#pragma once

#include "Widgets/SettingsEditor.h"
#include "Widgets/SettingsEditorTree.h"
#include "krvGuiExport.h"

namespace krv {

// The settings editor over a store that the application keeps: the store
// is shown, never taken over or replaced. access runs each step of the
// editor on it from the first (SettingsEditor::setAccess).
class KRV_GUI_EXPORT SettingsEditorTreeKorvelGUIApps : public SettingsEditorTree
{
    Q_OBJECT

public:
    SettingsEditorTreeKorvelGUIApps(QSettings* settings, QWidget* parent = nullptr,
                                    SettingsEditor::Access access = {});
    ~SettingsEditorTreeKorvelGUIApps() override;

    // Does nothing: the store stays the one given at construction.
    void setSettingsObject(QSettings* settings) override;
};

} // namespace krv
