/*
 * Supplies the heading rows of the data tree. The constructor picks text and colour by type and
 * keeps them, so a later change of the configuration does not reach an existing row; the role
 * methods only hand out the kept values.
 */
#include "DataUtils/QtVirtualDataModelItem.h"

#include "DataUtils/DataModelConfig.h"
#include "DataUtils/QtDataModel.h"

QtVirtualDataModelItem::QtVirtualDataModelItem(Type type, QtAbstractDataModelItem* parent, QtDataModel* model)
    : QtAbstractDataModelItem(parent, model), m_type(type)
{
    // The group types below read their colour through this pointer without a test, so the model
    // must have a configuration by now.
    const DataPointer<DataModelConfig> config = model->configuration();
    switch (type) {
    // m_color stays invalid here, so backgroundColorRoleData() returns an empty value and sets no
    // background.
    case PatientGroup:
        m_text = QStringLiteral("Patient");
        break;
    case StudiesGroup:
        m_text = QStringLiteral("Studies");
        m_color = config->studyBackgroundColor();
        break;
    case DataItemsGroup:
        m_text = QStringLiteral("Data Items");
        m_color = config->dataBackgroundColor();
        break;
    case ProcessDataGroup:
        m_text = QStringLiteral("Process Data");
        m_color = config->processDataBackgroundColor();
        break;
    case ChildrenGroup:
        m_text = QStringLiteral("Children");
        m_color = config->childBackgroundColor();
        break;
    default:
        break;
    }
}

QtVirtualDataModelItem::~QtVirtualDataModelItem() = default;

QVariant QtVirtualDataModelItem::displayRoleData(int column) const
{
    return column == 0 ? QVariant(m_text) : QVariant();
}

QVariant QtVirtualDataModelItem::backgroundColorRoleData(int) const
{
    return m_color.isValid() ? QVariant(m_color) : QVariant();
}
