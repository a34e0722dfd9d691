#pragma once

#include "Data/DataPointer.h"
#include "krvGuiExport.h"

#include <QDialog>
#include <QString>
#include <QStringList>

#include <vector>

class ProcessData;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;
class Study;

// Lets the user pick data items of the current study from a two-level
// tree: a process-data item is shown with the items registered in it as
// child rows, and a row and its children are always chosen together. The
// rows are the items handed in, or, when none are, every item of the
// filter classes (or derived from them) in the study. Accepted rows are
// resolved to the study's items, which the dialog holds until the next Ok
// or its end.
class KRV_GUI_EXPORT QtDataSelectionDialog : public QDialog
{
    Q_OBJECT

public:
    // SingleItem allows one item; any other value several.
    enum SelectionMode { SingleItem = 0, MultipleItems = 1 };

    explicit QtDataSelectionDialog(QWidget* parent = nullptr);
    ~QtDataSelectionDialog() override;

    void addFilter(const QString& classId);
    void setFilters(const QStringList& classIds);
    // Replaces the items offered; the dialog holds them until they are
    // replaced or it ends.
    void setSelectableDataItems(std::vector<Data*>& items);
    void setSelectionMode(SelectionMode mode);

    // Adds the rows (to those of an earlier run) and runs the dialog.
    int exec() override;

    // Of the last accepted run: the first item, or null.
    Data* getSelectedDataItem();
    // Appends every chosen item in the order chosen; items is not cleared.
    void getSelectedDataItems(std::vector<Data*>& items);

public slots:
    // Closes as rejected when no row is chosen or when SingleItem mode ends
    // with several items (told on "UERROR"); stays open without current
    // study.
    void accept() override;

private slots:
    void onItemClicked(QTreeWidgetItem* item, int column);
    // Enabled exactly while a row is selected.
    void updateOkButton();

protected:
    // Clicks and drags in the registered items' columns change nothing.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void fillFromDefinedItems();
    void fillFromFilters();
    void addDataRow(const QString& id, const QString& type);
    // The row and one child row per registered item.
    void addProcessDataRow(const Study& study, const ProcessData& item, const QString& id);
    static void setGroupSelected(QTreeWidgetItem* row, bool selected);

    SelectionMode m_selectionMode = SingleItem;
    QTreeWidget* m_tree;
    QStringList m_filters;
    std::vector<DataPointer<Data>> m_definedItems;
    std::vector<DataPointer<Data>> m_selectedItems;
    QPushButton* m_okButton;
};
