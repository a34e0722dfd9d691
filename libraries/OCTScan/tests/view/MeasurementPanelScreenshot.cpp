// Shows a generated human volume with its segmentation in the thickness
// measurement panel (the colour choices beside the thickness map with the
// ETDRS grid, the table of sector means below) and saves a picture of it
// at the size it has in a window of 1600 x 1000 and of 1024 x 768:
//   krvOCTMeasurementPanelScreenshot <folder>

#include "view/MeasurementWidget.h"

#include "GeneratedScan.h"
#include "WidgetPicture.h"

#include "Base/Exception.h"

#include <QApplication>
#include <QSize>

#include <iostream>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    if (argc != 2) {
        std::cerr << "usage: krvOCTMeasurementPanelScreenshot <folder>" << std::endl;
        return 2;
    }
    const QString folder = QString::fromLocal8Bit(argv[1]) + QLatin1Char('/');
    try {
        const krv::oct::test::GeneratedScan generated(krv::oct::test::macularVolume());
        const OCTScanSegPtr segmentation = krv::oct::test::segmentedAtThePit(generated);

        // The tab of a window less the control panel beside the panel.
        const struct
        {
            QSize size;
            const char* file;
        } pictures[] = {
            {QSize(1260, 900), "measurement-panel-1600x1000.png"},
            {QSize(690, 670), "measurement-panel-1024x768.png"},
        };
        for (const auto& picture : pictures) {
            krv::oct::MeasurementWidget panel;
            panel.setWindowTitle("Thickness measurement panel");
            panel.resize(picture.size);
            panel.show();
            panel.setOCT(generated.scan());
            panel.setSegmentation(segmentation);
            const int result = krv::oct::test::pictureOfShownWidget(app, panel, folder + picture.file);
            if (result != 0)
                return result;
        }
        return 0;
    } catch (const krv::Exception& error) {
        std::cerr << error.what() << std::endl;
        return 1;
    }
}
