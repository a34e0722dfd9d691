/*
 * Shows a scan's segmentations in a list and keeps a map from each list item to the segmentation
 * it stands for. updateList fills both; clicks and the Return key all end in selectionClicked,
 * which looks the item up in the map, refreshes the buttons and announces the segmentation. The
 * list and the map must change together, since an item missing from the map counts as an error.
 * The two buttons only pass their presses on as signals, and nothing is created or deleted here.
 */
#include "view/OCTSegmentationSelectionWidget.h"

#include "data/OCTCheck.h"
#include "data/OCTScanUtils.h"
#include "data/ScanClassification.h"

#include "AppBase/AppBase.h"
#include "Base/Exception.h"
#include "Data/Study.h"
#include "Widgets/OpenOnReturn.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include <iostream>

namespace krv::oct {

namespace {

// Gives false for a null scan and for one not yet loaded; the order of the tests keeps the scan
// pattern from being asked of either.
bool allowsNewSegmentation(const OCTScanPtr& scan)
{
    return scan && scan->isLoaded() && isSegmentablePattern(scan->getScanPattern());
}

QPushButton* disabledButton(const QString& text, const QString& name, QWidget* parent)
{
    auto* button = new QPushButton(text, parent);
    button->setObjectName(name);
    button->setEnabled(false);
    return button;
}

} // namespace

OCTSegmentationSelectionWidget::OCTSegmentationSelectionWidget(QWidget* parent, Qt::WindowFlags flags)
    : QWidget(parent, flags),
      m_listWidget(new QListWidget(this)),
      m_btnNewSegmentation(disabledButton(QStringLiteral("New Segmentation"), QStringLiteral("newSegmentation"), this)),
      m_btnDeleteSegmentation(disabledButton(QStringLiteral("Delete"), QStringLiteral("deleteSegmentation"), this))
{
    KRV_ASSERT(connect(m_listWidget, SIGNAL(itemDoubleClicked(QListWidgetItem*)), this,
                       SLOT(selectionClicked(QListWidgetItem*))));
    // A double click also produces a plain click, so the slot runs more than once for it and
    // receivers get the same segmentation repeatedly.
    KRV_ASSERT(connect(m_listWidget, SIGNAL(itemClicked(QListWidgetItem*)), this,
                       SLOT(selectionClicked(QListWidgetItem*))));
    krv::openOnReturn(m_listWidget,
                      [this](const QModelIndex& current) { selectionClicked(m_listWidget->item(current.row())); });
    // The signal goes out on pressed(), when the mouse button goes down, not when it is released.
    KRV_ASSERT(connect(m_btnNewSegmentation, SIGNAL(pressed()), this, SIGNAL(btnNewSegmentationPressed())));
    KRV_ASSERT(connect(m_btnDeleteSegmentation, SIGNAL(pressed()), this, SIGNAL(btnDeleteSegmentationPressed())));

    auto* buttons = new QFrame(this);
    auto* buttonLayout = new QHBoxLayout(buttons);
    buttonLayout->addWidget(m_btnNewSegmentation);
    buttonLayout->addWidget(m_btnDeleteSegmentation);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_listWidget);
    layout->addWidget(buttons);
}

OCTSegmentationSelectionWidget::~OCTSegmentationSelectionWidget() = default;

void OCTSegmentationSelectionWidget::clearEntries()
{
    // The entries go before the references: the list deletes its items.
    m_listWidget->clear();
    m_entries.clear();
}

void OCTSegmentationSelectionWidget::updateList(OCTScanPtr scan)
{
    clearEntries();
    m_btnNewSegmentation->setEnabled(false);
    m_btnDeleteSegmentation->setEnabled(false);
    if (!scan)
        return;
    // Nothing is selected yet, so the listed scan itself decides; once an entry is chosen,
    // updateEnabledStatuses asks that entry's scan instead.
    m_btnNewSegmentation->setEnabled(allowsNewSegmentation(scan));
    for (const OCTScanSegPtr& segmentation : OCTScanUtils::getAllSegmentationsOf(AppBase::getCurrentStudy(), scan)) {
        auto* entry = new QListWidgetItem(segmentation->getId());
        // The key is the item and not its text, so two segmentations with the same id stay
        // distinct.
        m_entries.insert(entry, segmentation);
        m_listWidget->addItem(entry);
    }
}

void OCTSegmentationSelectionWidget::selectionClicked(QListWidgetItem* item)
{
    constexpr const char* operation = "krv::oct::OCTSegmentationSelectionWidget::selectionClicked";
    // Held here: a receiver may refill the list, which drops the entry's
    // reference while the signal still carries the item.
    const OCTScanSegPtr segmentation = m_entries.value(item);
    // The map's value() gives a null reference for an unknown key, so a null item or one of
    // another list is stopped here, before any signal.
    KRV_OCT_CHECK(!segmentation, operation, "Selected OCT scan segmentation is null.");
    updateEnabledStatuses();
    std::cout << detail::checkMessage(__FILE__, operation, QStringLiteral("emitting segmentationSelected()"))
              << std::endl;
    emit segmentationSelected(segmentation);
}

void OCTSegmentationSelectionWidget::updateEnabledStatuses()
{
    // Both buttons start from off, so with nothing selected they stay off, even if the listed scan
    // would allow a new segmentation.
    m_btnNewSegmentation->setEnabled(false);
    m_btnDeleteSegmentation->setEnabled(false);
    const OCTScanSegPtr segmentation = getSelectedSegmentation();
    if (!segmentation)
        return;
    m_btnDeleteSegmentation->setEnabled(true);
    m_btnNewSegmentation->setEnabled(allowsNewSegmentation(segmentation->getOCTScan()));
}

OCTScanSegPtr OCTSegmentationSelectionWidget::getSelectedSegmentation() const
{
    const QList<QListWidgetItem*> selected = m_listWidget->selectedItems();
    return selected.isEmpty() ? OCTScanSegPtr() : m_entries.value(selected.first());
}

void OCTSegmentationSelectionWidget::setSelectedSegmentation(const OCTScanSegPtr& segmentation)
{
    if (!segmentation) {
        m_listWidget->clearSelection();
        return;
    }
    // Entries are matched by object identity, not by id. A segmentation that is not listed leaves
    // the selection as it was, and only the buttons are brought up to date. An entry that is
    // already the sole selection is not set again.
    for (auto entry = m_entries.cbegin(); entry != m_entries.cend(); ++entry) {
        if (entry.value().get() != segmentation.get())
            continue;
        const QList<QListWidgetItem*> selected = m_listWidget->selectedItems();
        if (!(selected.size() == 1 && selected.first() == entry.key()))
            m_listWidget->setCurrentItem(entry.key());
    }
    updateEnabledStatuses();
}

} // namespace krv::oct
