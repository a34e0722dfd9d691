#pragma once

#include "Widgets/SettingsEditorTree.h"
#include "krvGuiExport.h"

namespace krv {

// The settings editor over a store that the application keeps: the store
// is shown, never taken over or replaced.
class KRV_GUI_EXPORT SettingsEditorTreeKorvelGUIApps : public SettingsEditorTree
{
    Q_OBJECT

public:
    SettingsEditorTreeKorvelGUIApps(QSettings* settings, QWidget* parent = nullptr);
    ~SettingsEditorTreeKorvelGUIApps() override;

    // Does nothing: the store stays the one given at construction.
    void setSettingsObject(QSettings* settings) override;
};

} // namespace krv
