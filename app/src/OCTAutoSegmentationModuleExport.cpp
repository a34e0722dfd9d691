#include "OCTAutoSegmentationModule.h"

#include <QMessageBox>

namespace krv::oct {

// The export of the scan and its segmentation is not part of this build;
// the button says so instead of doing nothing.
void OCTAutoSegmentationModule::exportOCT()
{
    showCritical(QStringLiteral("Export"), QStringLiteral("The export of scans and segmentations is not available yet."));
}

} // namespace krv::oct
