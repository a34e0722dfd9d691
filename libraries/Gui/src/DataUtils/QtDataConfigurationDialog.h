#pragma once

#include "krvGuiExport.h"

#include <QDialog>

class QString;
class QtDataConfigurationWidget;
class QtDecoratedDataConfigurationWidget;
class QVBoxLayout;

// The modal dialog around a configuration widget: the widget framed with
// the item's name and the OK, Cancel and "Save as default" buttons.
class KRV_GUI_EXPORT QtDataConfigurationDialog : public QDialog
{
    Q_OBJECT

public:
    // Takes the widget into its tree; name (may be null) as for the
    // decorated widget.
    QtDataConfigurationDialog(QtDataConfigurationWidget* widget, QString* name, QWidget* parent = nullptr,
                              Qt::WindowFlags flags = Qt::WindowFlags());
    ~QtDataConfigurationDialog() override;

    // Shows the widget above the item's name and settings, to say what the
    // item is for (whom it is added to); the dialog takes it into its tree.
    void setHeader(QWidget* header);

private:
    QVBoxLayout* m_layout;
    QtDecoratedDataConfigurationWidget* m_decorated;
};
