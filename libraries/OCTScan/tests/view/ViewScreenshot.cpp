// Shows a generated scan with its segmentation in the localizer control and
// the B-scan view, and saves a picture of the window:
//   krvOCTViewScreenshot <file.png>

#include "view/LocalizerControlWidget.h"
#include "view/OCTSegmentationViewerWidget.h"

#include "GeneratedScan.h"
#include "WidgetPicture.h"

#include "Base/Exception.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QPolygonF>

#include <iostream>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    // Checked after QApplication is built, because that takes Qt's own options, such as -platform,
    // out of argc and argv.
    if (argc != 2) {
        std::cerr << "usage: krvOCTViewScreenshot <file.png>" << std::endl;
        return 2;
    }
    try {
        const krv::oct::test::GeneratedScan generated(krv::oct::test::humanVolume(25, 256, 192));
        const OCTScanSegPtr segmentation =
            generated.segmentAsGenerated({"ILM", "GCL", "INL", "ONL", "ISe", "IRPE", "BM"});
        // A region over the middle B-scans, so that their boundaries break off.
        const krv::oct::SegmentationMaskPtr mask = segmentation->getSegmentationMask();
        // The mask is the segmentation's own, so the polygon also affects the boundaries the
        // B-scan view draws.
        mask->addPolygon(QPolygonF({{2.4, 3.0}, {3.1, 2.9}, {3.3, 3.7}, {2.6, 3.9}}));

        // Declared after the scan and the segmentation, so it is destroyed before them, along with
        // the child widgets it owns.
        QWidget window;
        window.setWindowTitle("Fovelan views");
        auto* layout = new QHBoxLayout(&window);
        auto* localizer = new krv::oct::LocalizerControlWidget(&window);
        auto* view = new krv::oct::OCTSegmentationViewerWidget(&window);
        view->initViewer();
        layout->addWidget(localizer, 0, Qt::AlignTop);
        layout->addWidget(view, 1);
        window.resize(960, 480);
        window.show();

        // Index 12 is the middle of 25 counted from zero, so the slice shown is among those the
        // region covers.
        const int bScan = 12;
        const int aScan = 110;
        localizer->setOCT(generated.scan());
        localizer->setMask(mask);
        localizer->setActiveSlice(bScan);
        localizer->setActivePosition(aScan);
        view->setOCTScan(generated.scan());
        view->setSegmentation(segmentation);
        // In Qt emit is an empty macro: these are direct calls of the view's signals, made once
        // scan and segmentation are set.
        emit view->setActiveSlice(bScan);
        emit view->setYHintLine(aScan);

        // Runs the event loop, and its result becomes the exit code: 0 or 1, against 2 for wrong
        // usage.
        return krv::oct::test::pictureOfShownWidget(app, window, QString::fromLocal8Bit(argv[1]));
    } catch (const krv::Exception& error) {
        std::cerr << error.what() << std::endl;
        return 1;
    }
}
