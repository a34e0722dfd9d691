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
// A row whose file cannot be read (damaged or cut short, another member's
// private file, a folder under a patient file's name) says so in its first
// column, with the file's name, and why in the tool tip of each cell; its
// other cells keep what the row showed before, or stay empty. It says so
// until the file changes (its modes and owner included, or another file
// takes its name) or the patient is read from it: a file whose head can be
// read, whole to its end, but not the whole patient is told by whoever
// tried to load it (setUnreadable). A file that was not there to be read
// (its folder gone) is never said to be unreadable.
//
// While the model is active, a timer (child "refreshTimer") with the
// configured interval, never below PatientModelConfig's minimum, lets the
// update check compare the table with the repository, and the table is
// read again on any difference; a reading whose listing failed stops none
// of this. Everything runs in the GUI thread.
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

    // Why the row's file cannot be read, in plain words without its path;
    // empty when it can, as far as the table knows.
    QString unreadable(const krv::URI& uri) const;
    // The row of the file says that it cannot be read, and why (reason
    // without the file's path), until the file changes; an empty reason
    // says that it was read. Nothing is said of a file that is not there
    // (its folder gone), which was not read: the next look finds whether
    // it is back.
    void setUnreadable(const krv::URI& uri, const QString& reason);
    // The words for a file that cannot be read, naming it once.
    static QString cannotBeRead(const QString& path, const QString& reason);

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
    // reported to the user once, until a reading or a look succeeds (the
    // update check's report, which the two share); the rows stay, and the
    // looks go on. A row whose head cannot be read keeps the head it
    // showed, and says that its file cannot be read; a file gone since the
    // listing (with its folder) is not said to be unreadable.
    void update();
    // While inactive the table is not compared with the repository.
    virtual void setActive(bool active);

private:
    using List = QtPatientModelUpdateCheck::List;
    using UnreadableFiles = QtPatientModelUpdateCheck::UnreadableFiles;

    void configChangedCB(CaSubject* subject, void* userData, const char* event, void* callData);
    void ensureTimer();
    void restartTimer();
    // The rows of the repository list in display order.
    List sorted(const List& list, const UnreadableFiles& unreadable) const;
    // Takes over the lists and the files that cannot be read, keeping
    // selected rows on their patients.
    void replaceLists(List repositoryList, List sortedList, UnreadableFiles unreadable);
    // The head the row of that patient file shows; empty for none.
    MetaInformation shownHead(const krv::URI& uri) const;
    // Key of the column among the keys, empty when it names none.
    QString keyOf(int column, const std::vector<QString>& keys) const;
    // The text of the entry's cell in that column, whose key is given.
    QString text(const Entry& entry, int column, const QString& key, const UnreadableFiles& unreadable) const;

    List m_repositoryList;
    List m_sortedList;
    UnreadableFiles m_unreadable;
    // The keys of the first displayed and the first listed entry, which
    // name the cells and the headers.
    std::vector<QString> m_cellKeys;
    std::vector<QString> m_headerKeys;
    int m_sortColumn = 0;
    Qt::SortOrder m_sortOrder = Qt::AscendingOrder;
    QTimer* m_timer = nullptr;
    QtPatientModelUpdateCheck m_updateCheck;
    DataPointer<PatientModelConfig> m_config;
    // Until setActive(false), the timer's looks compare the table.
    bool m_active = true;
};
