#pragma once

#include "krvGuiExport.h"

#include <QDialog>

// Names the running program: its name and version, when this library was
// built, and the toolkit version it was built against and runs with.
class KRV_GUI_EXPORT QtAboutDialog : public QDialog
{
    Q_OBJECT

public:
    explicit QtAboutDialog(QWidget* parent = nullptr);
    ~QtAboutDialog() override;

    // The rich text the dialog shows.
    static QString aboutText();
};
