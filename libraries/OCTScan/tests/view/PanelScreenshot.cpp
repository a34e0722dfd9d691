// Shows the OCT control panel on a study of two generated scans, one of them
// chosen with a segmentation and a masked region, and saves pictures of the
// panel and of its "Edit Mask" dialog with a polygon being drawn:
//   krvOCTPanelScreenshot <folder>

#include "view/LocalizerGraphicsViewer.h"
#include "view/OCTScanControlWidget.h"

#include "ScanStudy.h"
#include "ViewerTestSupport.h"

#include "AppBase/AppBase.h"
#include "Base/Exception.h"

#include <QApplication>
#include <QDialog>
#include <QPolygonF>
#include <QPushButton>
#include <QTimer>

#include <iostream>

namespace {

bool save(QWidget& widget, const QString& path)
{
    if (widget.grab().save(path))
        return true;
    std::cerr << "could not write " << path.toStdString() << std::endl;
    return false;
}

// Draws three sides of a polygon on the dialog's localizer, as a user in the
// middle of drawing one.
void drawOnLocalizer(QWidget& dialog)
{
    auto* viewer = dialog.findChild<krv::oct::LocalizerGraphicsViewer*>();
    if (!viewer)
        return;
    const QPointF corners[] = {{2.0, 2.4}, {2.9, 2.3}, {3.1, 3.2}, {2.3, 3.4}};
    for (const QPointF& corner : corners) {
        const QPoint at = viewer->mapFromScene(corner);
        krv::test::move(viewer->viewport(), at);
        krv::test::press(viewer->viewport(), at);
        krv::test::release(viewer->viewport(), at);
    }
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    AppBase facade;
    if (argc != 2) {
        std::cerr << "usage: krvOCTPanelScreenshot <folder>" << std::endl;
        return 2;
    }
    const QString folder = QString::fromLocal8Bit(argv[1]) + QLatin1Char('/');
    try {
        krv::oct::test::ScanStudy study;
        study.addScan("Macula OD", krv::oct::test::humanVolume(25, 256, 96));
        const OCTScanPtr scan = study.addScan("Macula OD follow-up", krv::oct::test::humanVolume(19, 256, 96));
        const OCTScanSegPtr segmentation = study.addSegmentation(scan, "Segment_2026_03_14_09_26_1");
        study.addSegmentation(scan, "Segment_2026_03_14_09_41_1");
        segmentation->getSegmentationMask()->addPolygon(QPolygonF({{2.4, 3.0}, {3.1, 2.9}, {3.3, 3.7}, {2.6, 3.9}}));

        krv::oct::OCTScanControlWidget panel;
        panel.setWindowTitle("OCT control panel");
        panel.show();
        panel.setOCT(scan);
        panel.setOCTScanSegmentation(segmentation);
        panel.setActiveAScan(128);

        bool saved = true;
        QTimer::singleShot(300, &app, [&] {
            panel.resize(panel.width(), 980);
            QApplication::processEvents();
            saved = save(panel, folder + "oct-control-panel.png") && saved;
            // The dialog runs modally inside the click; the next timer finds it.
            QTimer::singleShot(300, &app, [&] {
                QWidget* dialog = QApplication::activeModalWidget();
                if (!dialog) {
                    std::cerr << "no mask dialog" << std::endl;
                    saved = false;
                    return;
                }
                drawOnLocalizer(*dialog);
                saved = save(*dialog, folder + "oct-edit-mask.png") && saved;
                static_cast<QDialog*>(dialog)->reject();
            });
            panel.findChild<QPushButton*>("editMask")->click();
            app.exit(saved ? 0 : 1);
        });
        return app.exec();
    } catch (const krv::Exception& error) {
        std::cerr << error.what() << std::endl;
        return 1;
    }
}
