#pragma once

#include "DataUtils/QtAbstractDataModelItem.h"
#include "krvGuiExport.h"

#include <QColor>
#include <QString>

// A group row between a patient and its studies or a study and its items:
// "Studies", "Data Items", "Process Data" or "Children", in the colour the
// model's configuration gives the group when the row is made.
class KRV_GUI_EXPORT QtVirtualDataModelItem : public QtAbstractDataModelItem
{
public:
    QtVirtualDataModelItem(Type type, QtAbstractDataModelItem* parent, QtDataModel* model);
    ~QtVirtualDataModelItem() override;

    QVariant displayRoleData(int column) const override;
    QVariant backgroundColorRoleData(int column) const override;
    Type type() const override { return m_type; }

private:
    Type m_type;
    QString m_text;
    QColor m_color;
};
