// Shows a generated human volume with its retina's thickness between ILM
// and BM as a colour map on the localizer and the ETDRS grid around the
// foveal pit, and saves a picture of the viewer:
//   krvOCTMeasurementScreenshot <file.png>

#include "view/OCTMeasurementViewer.h"

#include "GeneratedScan.h"
#include "WidgetPicture.h"

#include "data/LayerName.h"

#include "Base/Exception.h"

#include <QApplication>

#include <iostream>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    if (argc != 2) {
        std::cerr << "usage: krvOCTMeasurementScreenshot <file.png>" << std::endl;
        return 2;
    }
    try {
        const krv::oct::test::GeneratedScan generated(krv::oct::test::macularVolume());
        // The grid around the pit, where a user would drag it.
        const OCTScanSegPtr segmentation = krv::oct::test::segmentedAtThePit(generated);

        krv::oct::OCTMeasurementViewer viewer;
        viewer.setWindowTitle("ETDRS measurement viewer");
        viewer.resize(640, 640);
        viewer.show();
        viewer.setOCT(generated.scan());
        viewer.setTopLayerName(krv::oct::LayerName::getLayerNameById("ILM"));
        viewer.setBottomLayerName(krv::oct::LayerName::getLayerNameById("BM"));
        viewer.setSegmentation(segmentation);
        viewer.setColorTransferFunction(krv::PredefinedTransferfunctions::RAINBOW, 200.0, 400.0, 0.5);

        return krv::oct::test::pictureOfShownWidget(app, viewer, QString::fromLocal8Bit(argv[1]));
    } catch (const krv::Exception& error) {
        std::cerr << error.what() << std::endl;
        return 1;
    }
}
