#include "FovelanStartup.h"

#include "OCTBatchProcessModule.h"

#include "data/OCTDecoderHeidelbergXML.h"
#include "data/OCTScan.h"
#include "data/OCTScanSegmentation.h"

#include "AppBase/AppBase.h"
#include "AppBase/QtModuleTabSelector.h"
#include "FileIO.h"
#include "XMLDataTreeIO.h"

#include <QIcon>

namespace fovelan {

int startUp(int& argc, char** argv)
{
    createOCTDecoderHeidelbergXMLFactory();
    createFileIOFactory();
    createXMLDataTreeIOFactory();
    createOCTScanFactory();
    createOCTScanSegmentationFactory();

    AppBase application(argc, argv, nullptr, false, false);
    application.setApplicationIdentification(QStringLiteral("Fovelan"), QIcon(), QStringLiteral("Fovelan"));
    application.setModuleSelector(new QtModuleTabSelector);
    application.addModule(new krv::oct::OCTBatchProcessModule(QStringLiteral("OCT Batch Processing")));
    return application.run();
}

} // namespace fovelan
