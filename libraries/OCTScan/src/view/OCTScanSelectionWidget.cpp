/*
 * Narrows the general data selection list to OCT scans by their class id, without process data and
 * with one selectable entry at a time.
 */
#include "view/OCTScanSelectionWidget.h"

#include "data/OCTScan.h"

namespace krv::oct {

OCTScanSelectionWidget::OCTScanSelectionWidget(QWidget* parent, Qt::WindowFlags flags)
    : QtDataSelectionList(parent, flags)
{
    includeProcessData(false);
    addFilter(OCTScan::classId(), ClassIdFilter);
    setSelectionMode(SingleSelection);
}

OCTScanSelectionWidget::~OCTScanSelectionWidget() = default;

} // namespace krv::oct
