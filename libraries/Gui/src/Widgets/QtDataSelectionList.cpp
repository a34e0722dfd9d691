/*
 * Lists the ids of the current study's data items that pass the filters. m_rows holds the items in
 * the order of the list's rows, and the row index is the only link between the two, so both must
 * be changed together. A change of the current study leads to updateCurrentStudy, which moves the
 * content observer to the new study; a change of its content leads to updateList, which rebuilds
 * all rows. Selections and double clicks in the list are passed on twice, as the list's own signal
 * and with the data item.
 */
#include "Widgets/QtDataSelectionList.h"

#include "AppBase/AppBase.h"
#include "Data/ProcessData.h"
#include "Data/Study.h"
#include "Widgets/OpenOnReturn.h"

#include <QDialogButtonBox>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// The number adds up: 1 for Ok, 2 for Cancel, 3 for both. Other values give no button, and build
// then makes no button box.
QDialogButtonBox::StandardButtons standardButtons(int buttons)
{
    switch (buttons) {
    case 1:
        return QDialogButtonBox::Ok;
    case 2:
        return QDialogButtonBox::Cancel;
    case 3:
        return QDialogButtonBox::Ok | QDialogButtonBox::Cancel;
    default:
        return QDialogButtonBox::NoButton;
    }
}

} // namespace

QtDataSelectionList::QtDataSelectionList(QWidget* parent, Qt::WindowFlags flags)
    : QWidget(parent, flags)
{
    build(0);
}

QtDataSelectionList::QtDataSelectionList(int buttons, QWidget* parent, Qt::WindowFlags flags)
    : QWidget(parent, flags)
{
    build(buttons);
}

void QtDataSelectionList::build(int buttons)
{
    // Set before the first updateList, which gives this font to the rows.
    m_itemFont = font();
    m_list = new QListWidget(this);
    m_list->setObjectName(QStringLiteral("list"));
    setSelectionMode(MultiSelection);
    connect(m_list, SIGNAL(itemSelectionChanged()), this, SIGNAL(selectionChanged()));
    connect(m_list, SIGNAL(itemDoubleClicked(QListWidgetItem*)), this, SIGNAL(selectionDoubleClicked(QListWidgetItem*)));
    connect(m_list, SIGNAL(itemDoubleClicked(QListWidgetItem*)), this, SLOT(onSelectionDoubleClicked(QListWidgetItem*)));
    connect(m_list, SIGNAL(itemSelectionChanged()), this, SLOT(onSelectionChanged()));
    // Return on a row raises the same two signals as a double click, in the same order.
    krv::openOnReturn(m_list, [this](const QModelIndex& current) {
        QListWidgetItem* row = m_list->item(current.row());
        emit selectionDoubleClicked(row);
        onSelectionDoubleClicked(row);
    });

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_list);
    const QDialogButtonBox::StandardButtons wanted = standardButtons(buttons);
    if (wanted != QDialogButtonBox::NoButton) {
        m_buttons = new QDialogButtonBox(wanted, Qt::Horizontal, this);
        layout->addWidget(m_buttons);
        // Nothing is selected yet, so this disables Ok from the start.
        onSelectionChanged();
    }

    updateCurrentStudy();
    if (AppBase* app = AppBase::instance())
        app->attach(AppBase::CURRENT_STUDY_CHANGED, this, &QtDataSelectionList::updateCurrentStudy);
}

QtDataSelectionList::~QtDataSelectionList()
{
    // Both observers must be gone before the object is, or a later notification would call into a
    // destroyed widget.
    if (AppBase* app = AppBase::instance())
        app->detach(AppBase::CURRENT_STUDY_CHANGED, this, &QtDataSelectionList::updateCurrentStudy);
    releaseStudy();
}

void QtDataSelectionList::releaseStudy()
{
    // The observer is removed while m_study still points to the study; after the reset it could
    // not be reached.
    if (m_study)
        m_study->detach(Data::CONTENT_CHANGED, this, &QtDataSelectionList::updateList);
    m_study.reset();
}

void QtDataSelectionList::addFilter(const std::string& classId, FilterType type)
{
    m_filters.insert({classId, type});
    updateList();
}

void QtDataSelectionList::removeFilter(const std::string& classId, FilterType type)
{
    m_filters.erase({classId, type});
    updateList();
}

bool QtDataSelectionList::filterPass(Data* item)
{
    // One matching filter is enough. Without filters nothing passes, so the list stays empty until
    // addFilter is called.
    for (const auto& filter : m_filters) {
        switch (filter.second) {
        case ClassIdFilter:
            if (item->getClassId() == filter.first)
                return true;
            break;
        case IsAFilter:
            if (item->isA(filter.first))
                return true;
            break;
        default:
            break;
        }
    }
    return false;
}

void QtDataSelectionList::setSelectionMode(SelectionMode mode)
{
    m_selectionMode = mode;
    switch (mode) {
    case SingleSelection:
        m_list->setSelectionMode(QAbstractItemView::SingleSelection);
        break;
    case MultiSelection:
        m_list->setSelectionMode(QAbstractItemView::MultiSelection);
        break;
    case ExtendedSelection:
        m_list->setSelectionMode(QAbstractItemView::ExtendedSelection);
        break;
    case NoSelection:
        m_list->setSelectionMode(QAbstractItemView::NoSelection);
        break;
    default:
        break;
    }
}

Data* QtDataSelectionList::itemOf(QListWidgetItem* row) const
{
    // A null row, or one that is not in the list, gives index -1 and so no item.
    const int index = row ? m_list->row(row) : -1;
    if (index < 0 || index >= static_cast<int>(m_rows.size()))
        return nullptr;
    return m_rows[static_cast<std::size_t>(index)].data();
}

Data* QtDataSelectionList::getSelection()
{
    const QList<QListWidgetItem*> selected = m_list->selectedItems();
    return selected.isEmpty() ? nullptr : itemOf(selected.first());
}

void QtDataSelectionList::getSelection(std::vector<Data*>& items)
{
    // Appends to items without clearing it.
    for (QListWidgetItem* row : m_list->selectedItems())
        items.push_back(itemOf(row));
}

void QtDataSelectionList::includeProcessData(bool include)
{
    m_includeProcessData = include;
    updateList();
}

void QtDataSelectionList::autoSelectFirst(bool select)
{
    m_autoSelectFirst = select;
    // Rebuilds the rows, so that the first one is selected at once when select is true.
    updateCurrentStudy();
}

void QtDataSelectionList::setItemFont(const QFont& font)
{
    m_itemFont = font;
    updateList();
}

void QtDataSelectionList::clearSelection()
{
    // Qt keeps the current row apart from the selection, so both are reset.
    m_list->setCurrentItem(nullptr);
    m_list->clearSelection();
}

void QtDataSelectionList::setSelected(Data* item)
{
    if (!item)
        return;
    // An item without a row, for example one the filters keep out, leaves the selection as it was.
    for (int row = 0; row < m_list->count(); ++row) {
        QListWidgetItem* candidate = m_list->item(row);
        if (itemOf(candidate) != item)
            continue;
        if (m_list->count() == 1 && candidate->isSelected())
            return;
        m_list->setCurrentRow(row);
        return;
    }
}

void QtDataSelectionList::clearRows()
{
    // The items go first: a slot that runs while the list is being cleared then gets null from
    // itemOf, not an item of the old rows.
    m_rows.clear();
    m_list->clear();
}

void QtDataSelectionList::updateList(CaSubject*, void*, const char*, void*)
{
    // Filters and options set without a study are kept and take effect once there is one.
    if (!m_study)
        return;
    // The old rows go with their selection, so each change of filter, font or content deselects
    // what the user had chosen.
    clearRows();
    std::vector<Data*> items;
    m_study->getAllData(items);
    if (m_includeProcessData) {
        std::vector<Data*> processData;
        m_study->getAllProcessData(processData);
        items.insert(items.end(), processData.begin(), processData.end());
    }
    for (Data* item : items) {
        if (!item || !filterPass(item))
            continue;
        const QString id = m_study->getDataId(item);
        // The item is added before its row, so that a row in the list has its entry in m_rows from
        // the start.
        m_rows.emplace_back(item);
        auto* row = new QListWidgetItem(id, m_list);
        row->setFont(m_itemFont);
    }
    if (m_autoSelectFirst && m_list->count() > 0)
        m_list->setCurrentRow(0);
}

void QtDataSelectionList::updateCurrentStudy(CaSubject*, void*, const char*, void*)
{
    // Has to come before m_study is overwritten, or the former study would keep its observer. It
    // also keeps the attach below from registering twice when the study is the same.
    releaseStudy();
    m_study = AppBase::getCurrentStudy();
    if (!m_study) {
        // No rows may point into a study the list no longer holds.
        clearRows();
        return;
    }
    updateList();
    m_study->attach(Data::CONTENT_CHANGED, this, &QtDataSelectionList::updateList);
}

void QtDataSelectionList::onSelectionChanged()
{
    if (m_buttons) {
        // button gives null when the box holds only Cancel.
        if (QPushButton* ok = m_buttons->button(QDialogButtonBox::Ok))
            ok->setEnabled(!m_list->selectedItems().isEmpty());
    }
    // Receivers get null when the selection is empty, and only the first item when several are
    // selected.
    emit selectionChanged(getSelection());
}

void QtDataSelectionList::onSelectionDoubleClicked(QListWidgetItem* row)
{
    emit selectionDoubleClicked(itemOf(row));
}
