// Shows a generated scan with its segmentation in the B-scan editor of manual
// segmentation, picks a layer with Shift as a user does, pulls part of it
// down with the mouse and saves a picture of the window:
//   krvOCTEditorScreenshot <file.png>

#include "view/GISliceSegmentationEditor.h"
#include "view/OCTSegmentationEditorWidget.h"

#include "GeneratedScan.h"
#include "ViewerTestSupport.h"
#include "WidgetPicture.h"

#include "Base/Exception.h"

#include <QApplication>
#include <QKeyEvent>
#include <QTimer>

#include <iostream>

namespace {

void sendKey(QWidget* widget, QEvent::Type type, int key)
{
    QKeyEvent event(type, key, Qt::NoModifier);
    QApplication::sendEvent(widget, &event);
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    if (argc != 2) {
        std::cerr << "usage: krvOCTEditorScreenshot <file.png>" << std::endl;
        return 2;
    }
    try {
        const krv::oct::test::GeneratedScan generated(krv::oct::test::humanVolume(25, 256, 192));
        const OCTScanSegPtr segmentation =
            generated.segmentAsGenerated({"ILM", "GCL", "INL", "ONL", "ISe", "IRPE", "BM"});

        krv::oct::OCTSegmentationEditorWidget host;
        host.setWindowTitle("Fovelan manual segmentation");
        host.initViewer();
        host.resize(1100, 620);
        host.show();
        host.setOCTScan(generated.scan());
        host.setSegmentation(segmentation);
        const int bScan = 12;
        emit host.setActiveSlice(bScan);

        auto* editor = qobject_cast<krv::oct::GISliceSegmentationEditor*>(host.getViewer());
        const krv::Vector2d spacing = editor->getImageScale();
        const krv::oct::LayerNamePtr onl = krv::oct::LayerName::getLayerNameById("ONL");
        const auto rows = segmentation->getBScanSegmentation(bScan)->getLayer(onl)->getLayerData();
        const auto at = [&](int aScan, double row) {
            return editor->mapFromScene(QPointF((aScan + 0.5) * spacing.x, (row + 0.5) * spacing.y));
        };

        // Once the machine runs: Shift, the mouse to the ONL boundary, Shift
        // up; then a drag that pulls A-scans 150 ... 200 down.
        QTimer::singleShot(100, &app, [&] {
            sendKey(editor, QEvent::KeyPress, Qt::Key_Shift);
            krv::test::move(editor->viewport(), at(128, rows[128]));
            sendKey(editor, QEvent::KeyRelease, Qt::Key_Shift);
            krv::test::press(editor->viewport(), at(150, rows[150]));
            krv::test::move(editor->viewport(), at(165, rows[165] + 12), Qt::LeftButton);
            krv::test::move(editor->viewport(), at(185, rows[185] + 12), Qt::LeftButton);
            krv::test::move(editor->viewport(), at(200, rows[200]), Qt::LeftButton);
            krv::test::release(editor->viewport(), at(200, rows[200]));
        });
        return krv::oct::test::pictureOfShownWidget(app, host, QString::fromLocal8Bit(argv[1]));
    } catch (const krv::Exception& error) {
        std::cerr << error.what() << std::endl;
        return 1;
    }
}
