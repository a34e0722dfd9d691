#pragma once

#include "Base/CaSubject.h"
#include "Data/DataPointer.h"
#include "DataUtils/DataModelConfig.h"
#include "krvGuiExport.h"

#include <QAbstractItemModel>

#include <memory>

class QtAbstractDataModelItem;
class QtDataModelItem;
class Study;

// A data item and everything below it, typically a patient with its studies,
// data items and process data, as a three-column tree for item views. It
// follows the items: children added or removed appear or disappear as rows.
// How it looks comes from a DataModelConfig; any change of it rebuilds the
// tree.
class KRV_GUI_EXPORT QtDataModel : public QAbstractItemModel
{
    Q_OBJECT

public:
    explicit QtDataModel(QObject* parent = nullptr);
    ~QtDataModel() override;

    // Shows item and its subtree; null empties the model.
    void setData(DataPointer<Data> item);
    using QAbstractItemModel::setData;
    void setConfiguration(DataPointer<DataModelConfig> configuration);
    DataPointer<DataModelConfig> configuration() const { return m_configuration; }

    // The item of a row; empty for group rows and invalid indexes.
    DataPointer<Data> data(const QModelIndex& index) const;
    // The first row, depth first, that shows item; invalid when none does
    // or when item is the shown item itself.
    QModelIndex index(DataPointer<Data> item) const;
    // The outermost study at or above the row; null when there is none.
    Study* study(const QModelIndex& index) const;

    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex& index) const override;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    // Subject callback on the configuration.
    void configurationChanged(CaSubject* subject, void* userData, const char* event, void* data);

private:
    friend class QtDataModelItem;

    QtAbstractDataModelItem* node(const QModelIndex& index) const;
    QModelIndex indexOf(const QtAbstractDataModelItem* node) const;
    void rebuild(DataPointer<Data> item);
    void listenTo(const DataPointer<DataModelConfig>& configuration);
    void stopListening();
    // Appends node under parent (a node of this model) with the model's
    // notifications.
    void appendNode(QtAbstractDataModelItem* parent, std::unique_ptr<QtAbstractDataModelItem> node);
    // Removes node and its rows with the model's notifications, and deletes
    // it.
    void removeNode(QtAbstractDataModelItem* node);

    std::unique_ptr<QtDataModelItem> m_root;
    DataPointer<DataModelConfig> m_configuration;
};
