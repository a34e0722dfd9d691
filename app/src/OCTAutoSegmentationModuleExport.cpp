#include "OCTAutoSegmentationModule.h"

#include "OCTScanExport.h"

#include <QCheckBox>

namespace krv::oct {

void OCTAutoSegmentationModule::exportOCT()
{
    OCTScanExport::Options options;
    options.metaImage = m_chkExportMetaImage->isChecked();
    options.layerPositions = m_chkExportLayersCSV->isChecked();
    options.layerThickness = m_chkExportThicknessCSV->isChecked();
    options.layersRaw = m_chkExportLayersRaw->isChecked();
    OCTScanExport(m_mainWidget).run(currentOCT(), currentSegmentation(), options);
}

} // namespace krv::oct
