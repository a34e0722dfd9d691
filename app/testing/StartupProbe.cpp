// Preloaded into the started program by the start-up smoke test and the
// start-up benchmark. A message box that the program shows before its main
// window is reported on standard output, in a line beginning with
// "probe: ", and closed with its Ok button as a user does:
//   box <title>: <text, its line breaks as spaces>
// It stamps the moment the program's main window is first shown and the
// moment the first of its widgets is painted, on the clock that starting
// processes share (steady, nanoseconds); then it writes on standard output,
// one line each and beginning with "probe: ", when that was, what a user
// would see and what the program registered:
//   shown <nanoseconds>
//   painted <nanoseconds>, or painted none when nothing was painted in time
//   title <window title>
//   tabs <tab>|<tab>|...        (tool tabs as "[" + tool tip + "]")
//   current <index of the selected tab>
//   segmentation item <yes|no> (the data registry knows "OCTScanSegmentation")
//   tif <columns>x<rows> <pixel type> <pixel bytes in hex>, or tif failed <reason>
// for the TIFF file that FOVELAN_PROBE_TIFF names (no line without it), read
// through the program's image codecs. When FOVELAN_PROBE_REPLACEMENT names
// an entry, it is renamed over the file that FOVELAN_PROBE_REPLACED names
// (the settings file, replaced while the program runs), and then:
//   replaced <yes|failed>
// Then it closes the window as a user does and answers the question that
// follows with Yes:
//   question <text of the question>
// A message box with an Ok button that comes up after that (as the program
// ends) is reported as one before the window and closed with Ok.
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
#include <QEvent>
#include <QFile>
#include <QMainWindow>
#include <QMessageBox>
#include <QPointer>
#include <QStringList>
#include <QTabBar>
#include <QTimer>

#include <chrono>
#include <cstdio>
#include <iostream>

namespace {

constexpr int pollMilliseconds = 50;
// A window that shows but never paints must not keep the program open.
constexpr int paintLimitMilliseconds = 10000;

void report(const QString& line)
{
    std::cout << "probe: " << line.toLocal8Bit().constData() << std::endl;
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

void reportMoment(const char* what, std::chrono::steady_clock::time_point moment)
{
    const auto nanoseconds = std::chrono::duration_cast<std::chrono::nanoseconds>(moment.time_since_epoch());
    report(QStringLiteral("%1 %2").arg(QLatin1String(what)).arg(qint64(nanoseconds.count())));
}

void reportRegistrations()
{
    const bool known = Data::getFactory().create("OCTScanSegmentation") != nullptr;
    report(QStringLiteral("segmentation item ") + (known ? "yes" : "no"));
}

void reportTiff()
{
    const QString path = qEnvironmentVariable("FOVELAN_PROBE_TIFF");
    if (path.isEmpty())
        return;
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

void replaceEntry()
{
    const QString replacement = qEnvironmentVariable("FOVELAN_PROBE_REPLACEMENT");
    if (replacement.isEmpty())
        return;
    const bool replaced = ::rename(QFile::encodeName(replacement).constData(),
                                   QFile::encodeName(qEnvironmentVariable("FOVELAN_PROBE_REPLACED")).constData())
                          == 0;
    report(QStringLiteral("replaced ") + (replaced ? "yes" : "failed"));
}

// Answers the exit question once it is up.
void answerExitQuestion()
{
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box || !box->button(QMessageBox::Yes)) {
        QTimer::singleShot(pollMilliseconds, qApp, answerExitQuestion);
        return;
    }
    report(QStringLiteral("question ") + box->text());
    if (QAbstractButton* yes = box->button(QMessageBox::Yes))
        yes->click();
    else
        box->reject();
}

void reportAndClose(QMainWindow* window)
{
    reportWindow(window);
    reportRegistrations();
    reportTiff();
    replaceEntry();
    QTimer::singleShot(0, qApp, answerExitQuestion);
    window->close();
}

// Sees every event of the program: the first show of a main window, then
// the first paint of any widget in it, which is when a user sees it.
class FirstFrameWatch : public QObject
{
public:
    explicit FirstFrameWatch(QObject* parent) : QObject(parent) {}

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        auto* box = event->type() == QEvent::Show ? qobject_cast<QMessageBox*>(watched) : nullptr;
        // Once the window is closed, only boxes with an Ok button: the
        // window goes meanwhile.
        if (m_finished) {
            if (box && box->button(QMessageBox::Ok))
                noticeBox(box);
        } else if (box && !m_window) {
            noticeBox(box);
        } else if (!m_window && event->type() == QEvent::Show) {
            noticeShow(watched);
        } else if (m_window && !m_painted && event->type() == QEvent::Paint && watched->isWidgetType()
                   && static_cast<QWidget*>(watched)->window() == m_window) {
            noticePaint(std::chrono::steady_clock::now());
        }
        return false;
    }

private:
    void noticeBox(QMessageBox* box)
    {
        report(QStringLiteral("box ") + box->windowTitle() + QStringLiteral(": ")
               + box->text().replace(QLatin1Char('\n'), QLatin1Char(' ')));
        // Out of the show: the box runs its own loop once it is up.
        const QPointer<QMessageBox> shown(box);
        QTimer::singleShot(0, qApp, [shown] {
            if (!shown)
                return;
            if (QAbstractButton* ok = shown->button(QMessageBox::Ok))
                ok->click();
            else
                shown->reject();
        });
    }

    void noticeShow(QObject* watched)
    {
        auto* window = qobject_cast<QMainWindow*>(watched);
        if (!window || !window->isWindow())
            return;
        m_window = window;
        reportMoment("shown", std::chrono::steady_clock::now());
        QTimer::singleShot(paintLimitMilliseconds, this, [this] {
            if (m_painted)
                return;
            report(QStringLiteral("painted none"));
            finish();
        });
    }

    void noticePaint(std::chrono::steady_clock::time_point moment)
    {
        m_painted = true;
        reportMoment("painted", moment);
        // Out of the paint: the report reads the window and closes it.
        QTimer::singleShot(0, this, [this] { finish(); });
    }

    void finish()
    {
        // Boxes that come up as the program ends are still answered.
        m_finished = true;
        if (m_window)
            reportAndClose(m_window);
    }

    QPointer<QMainWindow> m_window;
    bool m_painted = false;
    bool m_finished = false;
};

void startProbe()
{
    qApp->installEventFilter(new FirstFrameWatch(qApp));
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(startProbe)
