#pragma once

#include "krvGuiExport.h"

#include <QWidget>

class QLineEdit;
class QString;
class QtDataConfigurationWidget;

// A configuration widget framed for a dialog: an "Item Name:" edit when a
// name is given, the widget under "Item Settings:", and the buttons
// "Save as default" (when the widget offers it), "OK" (the default button,
// pressed by Return) and "Cancel".
class KRV_GUI_EXPORT QtDecoratedDataConfigurationWidget : public QWidget
{
    Q_OBJECT

public:
    // Takes the widget into its tree. name, when not null, is the caller's
    // variable that OK writes the entered name back to.
    QtDecoratedDataConfigurationWidget(QtDataConfigurationWidget* widget, QString* name, QWidget* parent = nullptr,
                                       Qt::WindowFlags flags = Qt::WindowFlags());
    ~QtDecoratedDataConfigurationWidget() override;

signals:
    void accepted();
    void rejected();
    void finished();

private slots:
    void ok();
    void cancel();
    void defaults();

private:
    // The name as it is stored: runs of white space become one "_", none is
    // left at either end.
    static QString cleanedName(const QString& text);

    QtDataConfigurationWidget* m_widget;
    QLineEdit* m_nameEdit = nullptr;
    QString* m_name;
};
