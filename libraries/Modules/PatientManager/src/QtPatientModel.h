#pragma once

#include "Data/DataPointer.h"
#include "QtPatientModelUpdateCheck.h"
#include "krvModulesExport.h"

#include <QAbstractTableModel>
#include <QString>

#include <vector>

class CaSubject;
class PatientModelConfig;
class QTimer;

// The patient table: one row per patient of the local repository, filled
// from the head records of the patients' files, so that neither filling
// nor sorting loads a whole patient. The configuration says which key of a
// head record fills which column and under which header.
//
// While the model is active, a timer (child "refreshTimer") with the
// configured interval, never below PatientModelConfig's minimum, lets the
// update check compare the table with the repository, and the table is
// read again on any difference. Everything runs in the GUI thread.
class KRV_MODULES_EXPORT QtPatientModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    using Entry = QtPatientModelUpdateCheck::Entry;

    // Reads the repository with a default configuration.
    explicit QtPatientModel(QObject* parent = nullptr);
    ~QtPatientModel() override;

    // The rows and columns of the table; an index with a parent has none.
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    // The number of keys of the first row; 0 without rows.
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    using QAbstractTableModel::index;
    // Column 0 of the first row of that patient file; invalid for none.
    QModelIndex index(const krv::URI& uri) const;
    // The patient file of the row; an empty URI for an invalid index.
    krv::URI uri(const QModelIndex& index) const;

    // Orders the rows by the column's texts; rows of equal texts keep the
    // repository's order in both directions. Rows stay selected.
    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;
    int sortColumn() const { return m_sortColumn; }
    Qt::SortOrder sortOrder() const { return m_sortOrder; }

    // Follows the configuration's changes from now on; null leaves the
    // table with its columns in key order and without headers.
    void setConfiguration(DataPointer<PatientModelConfig> config);

    static Entry pair(const krv::URI& uri, const MetaInformation& meta);

public slots:
    // Lets the update check compare the table with the repository.
    void checkUpdate();
    // Reads the repository again. A repository that cannot be read is
    // reported to the user once, until a reading succeeds; the rows stay.
    // A row whose head cannot be read keeps the head it showed.
    void update();
    // While inactive the table is not compared with the repository.
    virtual void setActive(bool active);

private:
    using List = QtPatientModelUpdateCheck::List;

    void configChangedCB(CaSubject* subject, void* userData, const char* event, void* callData);
    void ensureTimer();
    void restartTimer();
    // The rows of the repository list in display order.
    List sorted(const List& list) const;
    // Takes over the lists, keeping selected rows on their patients.
    void replaceLists(List repositoryList, List sortedList);
    // The head the row of that patient file shows; empty for none.
    MetaInformation shownHead(const krv::URI& uri) const;
    // Key of the column among the keys, empty when it names none.
    QString keyOf(int column, const std::vector<QString>& keys) const;

    List m_repositoryList;
    List m_sortedList;
    // The keys of the first displayed and the first listed entry, which
    // name the cells and the headers.
    std::vector<QString> m_cellKeys;
    std::vector<QString> m_headerKeys;
    int m_sortColumn = 0;
    Qt::SortOrder m_sortOrder = Qt::AscendingOrder;
    QTimer* m_timer = nullptr;
    QtPatientModelUpdateCheck m_updateCheck;
    DataPointer<PatientModelConfig> m_config;
    bool m_reportReadError = true;
};
