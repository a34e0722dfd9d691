/*
 * Fills a tree with items of the current study, lets the user select rows, and turns the selected
 * rows back into items. Rows carry only texts: exec writes each item's id into column 0, and
 * accept looks that id up again in the study that is current by then. In between, eventFilter
 * decides which mouse events reach the tree, and onItemClicked spreads a click over a process-data
 * row and its children. Items and filters must be set before exec, which is where the rows are
 * built.
 */
#include "Widgets/QtDataSelectionDialog.h"

#include "AppBase/AppBase.h"
#include "Base/LogLine.h"
#include "Data/ProcessData.h"
#include "Data/Study.h"
#include "DataUtils/DataIterator.h"

#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// The item's id when the study holds it; empty otherwise.
QString idInStudy(const Study& study, Data* item)
{
    // Membership is tested by pointer first, so the study is asked for an id only for an item
    // among its children.
    const std::vector<Data*> children = study.getAllChildren();
    return std::find(children.begin(), children.end(), item) != children.end() ? study.getDataId(item) : QString();
}

// Columns 0 and 1 hold the items of the study, 2 and 3 the registered ones.
constexpr int registeredIdColumn = 2;

} // namespace

QtDataSelectionDialog::QtDataSelectionDialog(QWidget* parent)
    : QDialog(parent)
    , m_tree(new QTreeWidget(this))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(7);

    m_tree->setHeaderLabels({tr("Data Items"), tr("Type"), tr("Registered Data Items"), tr("Type")});
    // The view has to allow several selected rows even in SingleItem mode, because one
    // process-data item is selected together with its child rows. The limit to one item is kept by
    // onItemClicked and accept instead.
    m_tree->setSelectionMode(QAbstractItemView::MultiSelection);
    // Mouse events of an item view arrive at its viewport, so a filter on the tree itself would
    // not see them.
    m_tree->viewport()->installEventFilter(this);
    connect(m_tree, SIGNAL(itemClicked(QTreeWidgetItem*, int)), this, SLOT(onItemClicked(QTreeWidgetItem*, int)));
    // Selections by keyboard count as well as those by click.
    connect(m_tree, SIGNAL(itemSelectionChanged()), this, SLOT(updateOkButton()));
    layout->addWidget(m_tree, 30);

    auto* buttons = new QWidget(this);
    auto* row = new QHBoxLayout(buttons);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(7);
    m_okButton = new QPushButton(tr("Ok"), buttons);
    m_okButton->setEnabled(false);
    connect(m_okButton, SIGNAL(clicked()), this, SLOT(accept()));
    row->addWidget(m_okButton);
    // The empty widget takes the spare width and keeps Ok at the left edge and Cancel at the
    // right.
    row->addWidget(new QWidget(buttons), 1);
    auto* cancel = new QPushButton(tr("Cancel"), buttons);
    connect(cancel, SIGNAL(clicked()), this, SLOT(reject()));
    row->addWidget(cancel);
    layout->addWidget(buttons, 1);
}

QtDataSelectionDialog::~QtDataSelectionDialog() = default;

void QtDataSelectionDialog::addFilter(const QString& classId)
{
    m_filters.append(classId);
}

void QtDataSelectionDialog::setFilters(const QStringList& classIds)
{
    m_filters = classIds;
}

void QtDataSelectionDialog::setSelectableDataItems(std::vector<Data*>& items)
{
    // An empty vector makes the next exec go by the filters again.
    m_definedItems.assign(items.begin(), items.end());
}

void QtDataSelectionDialog::setSelectionMode(SelectionMode mode)
{
    m_selectionMode = mode;
}

int QtDataSelectionDialog::exec()
{
    if (!m_definedItems.empty())
        fillFromDefinedItems();
    else
        fillFromFilters();
    // Registered items in view and ids readable in full.
    m_tree->expandAll();
    for (int column = 0; column < m_tree->columnCount(); ++column)
        m_tree->resizeColumnToContents(column);
    return QDialog::exec();
}

Data* QtDataSelectionDialog::getSelectedDataItem()
{
    return m_selectedItems.empty() ? nullptr : m_selectedItems.front().get();
}

void QtDataSelectionDialog::getSelectedDataItems(std::vector<Data*>& items)
{
    for (const DataPointer<Data>& item : m_selectedItems)
        items.push_back(item.get());
}

void QtDataSelectionDialog::fillFromDefinedItems()
{
    const DataPointer<Study> study = AppBase::getCurrentStudy();
    if (!study) {
        KRV_ERROR << "Current study is not defined.";
        return;
    }
    for (const DataPointer<Data>& item : m_definedItems) {
        // Process data is sorted out first because it needs child rows; other items get a single
        // plain row.
        if (auto* processData = dynamic_cast<ProcessData*>(item.get())) {
            const QString id = idInStudy(*study, processData);
            if (id.isEmpty())
                KRV_ERROR << "Process data has undefined id.";
            else
                addProcessDataRow(*study, *processData, id);
            continue;
        }
        const QString id = idInStudy(*study, item.get());
        if (id.isEmpty())
            KRV_ERROR << "Data has undefined id.";
        else
            addDataRow(id, item->getClassId().toQString());
    }
}

void QtDataSelectionDialog::fillFromFilters()
{
    const DataPointer<Study> study = AppBase::getCurrentStudy();
    if (!study)
        return;
    for (const QString& classId : qAsConst(m_filters)) {
        std::vector<DataIterator> found;
        DataIterator::findClass(classId, study.get(), found, true);
        // Each item of the study is found once as a study's data or process
        // data; what is found through other links is passed over.
        for (const DataIterator& position : found) {
            if (position.isProcessData()) {
                auto* processData = dynamic_cast<ProcessData*>(position.get());
                const QString id = processData ? idInStudy(*study, processData) : QString();
                if (id.isEmpty())
                    KRV_ERROR << "Cannot find data id in current study.";
                else
                    addProcessDataRow(*study, *processData, id);
            } else if (position.isData()) {
                const QString id = idInStudy(*study, position.get());
                if (id.isEmpty())
                    KRV_ERROR << "Cannot find data id in current stduy.";
                else
                    addDataRow(id, position->getClassId().toQString());
            }
        }
    }
}

void QtDataSelectionDialog::addDataRow(const QString& id, const QString& type)
{
    m_tree->addTopLevelItem(new QTreeWidgetItem(QStringList{id, type}));
}

void QtDataSelectionDialog::addProcessDataRow(const Study& study, const ProcessData& item, const QString& id)
{
    auto* row = new QTreeWidgetItem(QStringList{id, QStringLiteral("ProcessData")});
    m_tree->addTopLevelItem(row);
    for (int i = 0; i < item.getNumberOfRegisteredDataItems(); ++i) {
        Data* registered = item.getRegisteredDataItem(static_cast<unsigned int>(i));
        const QString registeredId = idInStudy(study, registered);
        // Tested before registered is dereferenced below. An item registered from outside the
        // study gets no child row, while the others are still listed.
        if (registeredId.isEmpty()) {
            KRV_ERROR << "Cannot find id of registered data item.";
            continue;
        }
        auto* child = new QTreeWidgetItem(row);
        // Columns 0 and 1 of a child row stay empty. Its id is for display only, as accept passes
        // over child rows.
        child->setText(registeredIdColumn, registeredId);
        child->setText(registeredIdColumn + 1, registered->getClassId().toQString());
    }
}

void QtDataSelectionDialog::setGroupSelected(QTreeWidgetItem* row, bool selected)
{
    row->setSelected(selected);
    for (int i = 0; i < row->childCount(); ++i)
        row->child(i)->setSelected(selected);
}

void QtDataSelectionDialog::onItemClicked(QTreeWidgetItem* item, int column)
{
    // Clicks on the registered items' columns leave the selection as it is, in keeping with
    // eventFilter.
    if (!item || column >= registeredIdColumn)
        return;
    QTreeWidgetItem* parent = item->parent();
    // The view has already toggled the clicked row by now, so its state tells whether the whole
    // group is to be selected or deselected.
    if (item->isSelected()) {
        if (m_selectionMode == SingleItem) {
            // With A and its children selected, a click on B first drops A and the children here,
            // then B's group is selected below. Rows of the clicked row's own group may be dropped
            // too, and come back in the same step.
            for (QTreeWidgetItem* other : m_tree->selectedItems()) {
                if (other != item)
                    other->setSelected(false);
            }
        }
        if (parent)
            setGroupSelected(parent, true);
        setGroupSelected(item, true);
    } else {
        // One deselected child takes its parent and all its siblings with it, so no group is left
        // half selected.
        if (parent)
            setGroupSelected(parent, false);
        setGroupSelected(item, false);
    }
    updateOkButton();
}

void QtDataSelectionDialog::updateOkButton()
{
    m_okButton->setEnabled(!m_tree->selectedItems().isEmpty());
}

bool QtDataSelectionDialog::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != m_tree->viewport())
        return QDialog::eventFilter(watched, event);
    // The view would toggle rows on its own there, splitting a process-data
    // row from its registered rows.
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
        // True swallows the event. The position is in viewport coordinates, as columnAt expects.
        // To the right of the last column columnAt gives -1, which is below 2, so such a press
        // still goes to the view.
        return m_tree->columnAt(static_cast<QMouseEvent*>(event)->pos().x()) >= registeredIdColumn;
    case QEvent::MouseMove:
        // A move with a button held is swallowed in all columns, since dragging could select rows
        // without the group handling of onItemClicked. Plain hovering passes.
        return static_cast<QMouseEvent*>(event)->buttons() != Qt::NoButton;
    default:
        return false;
    }
}

void QtDataSelectionDialog::accept()
{
    // Emptied before the checks, so that no early return leaves items of a former run behind.
    // Cancel does not come through here and keeps them.
    m_selectedItems.clear();
    const DataPointer<Study> study = AppBase::getCurrentStudy();
    if (!study) {
        KRV_ERROR << "Study is not defined.";
        return;
    }
    const QList<QTreeWidgetItem*> rows = m_tree->selectedItems();
    if (rows.isEmpty()) {
        reject();
        return;
    }
    for (const QTreeWidgetItem* row : rows) {
        // A child row has no id in column 0, and its item is reached through the process data
        // above it.
        if (row->parent())
            continue;
        const QString id = row->text(0);
        // Data and process data are looked up separately, data first. An id that the study no
        // longer knows is logged and left out, so the dialog can be accepted with fewer items than
        // rows, or with none.
        Data* item = study->getData(id);
        if (!item)
            item = study->getProcessData(id);
        if (!item)
            KRV_ERROR << "Cannot find " << id.toStdString() << " in current study.";
        else
            m_selectedItems.emplace_back(item);
    }
    // Selecting by keyboard does not run onItemClicked, so several items can get this far in
    // SingleItem mode. Items are counted, not rows: process data with three registered items is
    // four selected rows but one item.
    if (m_selectionMode == SingleItem && m_selectedItems.size() > 1) {
        KRV_UERROR << "Only one data item can be selected.";
        m_selectedItems.clear();
        reject();
        return;
    }
    QDialog::accept();
}
