#pragma once

#include "data/OCTScan.h"
#include "data/OCTScanSegmentation.h"

#include <QMap>
#include <QWidget>

class QListWidget;
class QListWidgetItem;
class QPushButton;

namespace krv::oct {

// The segmentations of one scan that the application's current study holds,
// for the user to pick one, with the buttons "New Segmentation" and
// "Delete", whose presses go on as signals to the module that acts on them.
//
// A click, a double click, or Return or Enter on the highlighted entry
// chooses it. "New Segmentation" needs a loaded scan of a segmentable
// pattern (the listed one, or after a choice the chosen entry's); "Delete"
// needs a chosen entry.
class OCTSegmentationSelectionWidget : public QWidget
{
    Q_OBJECT

public:
    explicit OCTSegmentationSelectionWidget(QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
    ~OCTSegmentationSelectionWidget() override;

    // Null when nothing is selected.
    OCTScanSegPtr getSelectedSegmentation() const;
    // Selects the entry of that item without announcing it; null clears the
    // selection and leaves the buttons as they are.
    void setSelectedSegmentation(const OCTScanSegPtr& segmentation);

signals:
    void segmentationSelected(OCTScanSegPtr segmentation);
    void btnNewSegmentationPressed();
    void btnDeleteSegmentationPressed();

public slots:
    // Lists the scan's segmentations afresh, with nothing selected; a null
    // scan empties the list.
    void updateList(OCTScanPtr scan);
    // A click, double click or Return on an entry: announces its
    // segmentation.
    // Throws krv::Assertion for an entry that is not listed here.
    void selectionClicked(QListWidgetItem* item);
    void updateEnabledStatuses();

private:
    void clearEntries();

    QListWidget* m_listWidget;
    // One reference on each listed segmentation, dropped with its entry.
    QMap<QListWidgetItem*, OCTScanSegPtr> m_entries;
    QPushButton* m_btnNewSegmentation;
    QPushButton* m_btnDeleteSegmentation;
};

} // namespace krv::oct
