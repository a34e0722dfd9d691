#pragma once

#include "Data/DataPointer.h"
#include "krvGuiExport.h"

#include <QString>
#include <QWidget>

class Data;

// Base of the widgets that the widget registry shows for a data item: built
// for one item, it edits the item and commits the edit when the dialog calls
// ok(). The widget holds one reference on the item while it lives.
class KRV_GUI_EXPORT QtDataConfigurationWidget : public QWidget
{
    Q_OBJECT

public:
    QtDataConfigurationWidget(Data* data, const QString& extra, QWidget* parent = nullptr,
                              Qt::WindowFlags flags = Qt::WindowFlags());
    ~QtDataConfigurationWidget() override;

    // Commits the widget's values to the item; true lets the dialog close.
    virtual bool ok() = 0;
    virtual void cancel();
    // Whether the dialog offers "Save as default".
    virtual bool canSaveAsDefault();
    virtual void saveAsDefault();

protected:
    // Null when the widget was built without an item.
    Data* data() const { return m_data.get(); }
    // The extra text of the item's link in the registry.
    const QString& extra() const { return m_extra; }
    // A stored default configuration: there is none, so always empty.
    DataPointer<Data> configuration();
    // Stores a default configuration; defaults are not kept, so nothing.
    void setConfiguration(Data* configuration);

private:
    DataPointer<Data> m_data;
    QString m_extra;
};
