// Preloaded into the started program by the start-up smoke test. As soon as
// the program's main window is on the screen it writes on standard output,
// one line each and beginning with "probe: ", what a user would see and what
// the program registered:
//   title <window title>
//   tabs <tab>|<tab>|...        (tool tabs as "[" + tool tip + "]")
//   current <index of the selected tab>
//   segmentation item <yes|no> (the data registry knows "OCTScanSegmentation")
//   tif <columns>x<rows> <pixel type> <pixel bytes in hex>, or tif failed <reason>
// for the TIFF file that FOVELAN_PROBE_TIFF names, read through the
// program's image codecs; then it closes the window as a user does and
// answers the question that follows with Yes:
//   question <text of the question>
// The probe touches nothing else; the program ends by itself.

#include "Base/CaError.h"
#include "Base/CaFactory.h"
#include "Base/URI.h"
#include "Data/Data.h"
#include "IO/CodecManager.h"
#include "IO/VolumeDecoder.h"
#include "ImageLib/Image.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCoreApplication>
#include <QMainWindow>
#include <QMessageBox>
#include <QStringList>
#include <QTabBar>
#include <QTimer>

#include <iostream>

namespace {

constexpr int pollMilliseconds = 50;

void report(const QString& line)
{
    std::cout << "probe: " << line.toLocal8Bit().constData() << std::endl;
}

QMainWindow* shownMainWindow()
{
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        auto* window = qobject_cast<QMainWindow*>(widget);
        if (window && window->isVisible())
            return window;
    }
    return nullptr;
}

// The bar of the module selector, not one that a module may show.
QTabBar* moduleTabBar(QMainWindow* window)
{
    for (QTabBar* bar : window->findChildren<QTabBar*>()) {
        for (QObject* up = bar->parent(); up; up = up->parent()) {
            if (up->inherits("QtMyTabBar"))
                return bar;
        }
    }
    return nullptr;
}

void reportWindow(QMainWindow* window)
{
    report(QStringLiteral("title ") + window->windowTitle());
    QTabBar* bar = moduleTabBar(window);
    if (!bar) {
        report(QStringLiteral("tabs none"));
        return;
    }
    QStringList tabs;
    for (int i = 0; i < bar->count(); ++i)
        tabs << (bar->tabText(i).isEmpty() ? "[" + bar->tabToolTip(i) + "]" : bar->tabText(i));
    report(QStringLiteral("tabs ") + tabs.join('|'));
    report(QStringLiteral("current %1").arg(bar->currentIndex()));
}

void reportRegistrations()
{
    const bool known = Data::getFactory().create("OCTScanSegmentation") != nullptr;
    report(QStringLiteral("segmentation item ") + (known ? "yes" : "no"));
}

void reportTiff()
{
    const QString path = qEnvironmentVariable("FOVELAN_PROBE_TIFF");
    const std::vector<krv::URI> uris{krv::URI::createFileURI(QStringLiteral("tif"), path)};
    CaError error;
    std::unique_ptr<VolumeDecoder> decoder = CodecManager::getVolumeDecoder(uris, error);
    if (!decoder) {
        report(QStringLiteral("tif failed no decoder: ") + QString::fromStdString(error.toString()));
        return;
    }
    decoder->setUris(uris);
    const krv::ImagePtr image = decoder->decode(error);
    if (!image) {
        report(QStringLiteral("tif failed ") + QString::fromStdString(error.toString()));
        return;
    }
    const QByteArray bytes(static_cast<const char*>(image->getData()), image->getSizeInBytes());
    report(QStringLiteral("tif %1x%2 %3 %4")
               .arg(image->getColumns())
               .arg(image->getRows())
               .arg(int(image->getPixelTypeId()))
               .arg(QString::fromLatin1(bytes.toHex())));
}

// Answers the exit question once it is up.
void answerExitQuestion()
{
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box) {
        QTimer::singleShot(pollMilliseconds, qApp, answerExitQuestion);
        return;
    }
    report(QStringLiteral("question ") + box->text());
    if (QAbstractButton* yes = box->button(QMessageBox::Yes))
        yes->click();
    else
        box->reject();
}

void watchForMainWindow()
{
    QMainWindow* window = shownMainWindow();
    if (!window) {
        QTimer::singleShot(pollMilliseconds, qApp, watchForMainWindow);
        return;
    }
    reportWindow(window);
    reportRegistrations();
    reportTiff();
    QTimer::singleShot(0, qApp, answerExitQuestion);
    window->close();
}

void startProbe()
{
    QTimer::singleShot(0, qApp, watchForMainWindow);
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(startProbe)
