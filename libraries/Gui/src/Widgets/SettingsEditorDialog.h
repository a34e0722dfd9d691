#pragma once

#include "krvGuiExport.h"

#include <QDialog>

namespace krv {

// The modal editor of the application's settings store. It hides the
// system-wide fallback settings, and they stay hidden after it closes. What
// it writes goes through Settings, so that each write counts as one.
class KRV_GUI_EXPORT SettingsEditorDialog : public QDialog
{
    Q_OBJECT

public:
    explicit SettingsEditorDialog(QWidget* parent = nullptr);
    ~SettingsEditorDialog() override;
};

} // namespace krv
