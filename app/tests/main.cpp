#include "GuiTestMain.h"

#include "data/OCTDecoderHeidelbergXML.h"
#include "data/OCTScan.h"
#include "data/OCTScanSegmentation.h"

int main(int argc, char** argv)
{
    // Reached only through the core's registries, as in the program's
    // start-up: registered by hand so that the linker keeps them.
    createOCTDecoderHeidelbergXMLFactory();
    createOCTScanFactory();
    createOCTScanSegmentationFactory();
    return krv::test::runAllGuiTests(argc, argv);
}
