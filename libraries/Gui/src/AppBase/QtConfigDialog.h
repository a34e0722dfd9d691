#pragma once

#include "AppBase/AppBaseConfig.h"
#include "Data/DataPointer.h"
#include "krvGuiExport.h"

#include <QDialog>
#include <QList>

class QPushButton;
class QTabWidget;
class QtDataConfigurationWidget;
class QtModuleList;

// The application's configuration dialog: one tab per configuration widget
// the widget registry has for the application configuration item and for
// the current module's general and specific options; "Ok" commits and
// "Cancel" discards all of them together.
//
// Every tab widget also hears the buttons itself, after the dialog has
// called it, so its ok() and cancel() run twice per click and must give
// the same result the second time.
class KRV_GUI_EXPORT QtConfigDialog : public QDialog
{
    Q_OBJECT

public:
    // The dialog is a window of its own: parent is not used. A null item
    // or list leaves out its tabs.
    QtConfigDialog(DataPointer<AppBaseConfig> config, QtModuleList* modules, QWidget* parent = nullptr);
    ~QtConfigDialog() override;

private slots:
    void showAboutDialog();
    // ok() of every tab widget in tab order, then closes as accepted.
    void accept() override;
    // cancel() of every tab widget, then closes as rejected; also what the
    // window's close button and Escape do.
    void reject() override;

private:
    void addTab(Data* item, const QString& title, QPushButton* ok, QPushButton* cancel);
    QList<QtDataConfigurationWidget*> tabWidgets() const;

    QTabWidget* m_tabs;
};
