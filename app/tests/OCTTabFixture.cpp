#include "OCTTabFixture.h"

#include "view/OCTScanControlWidget.h"
#include "view/OCTScanSelectionWidget.h"
#include "view/OCTSegmentationSelectionWidget.h"

#include "AppBase/QtAppMainWindow.h"
#include "AppBase/QtModuleList.h"
#include "Data/Study.h"
#include "GeneratedScan.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QDir>
#include <QPixmap>
#include <QScreen>
#include <QTest>
#include <QElapsedTimer>
#include <QListWidget>
#include <QWidget>

#include <vector>

namespace krv::oct::test {

bool serveUntil(const std::function<bool()>& done, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < timeoutMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    return done();
}

OCTTabFixture::OCTTabFixture()
{
    EXPECT_TRUE(shell.application().addModule(new krv::test::LabelModule(QStringLiteral("Patients"))));
}

OCTTabFixture::~OCTTabFixture() = default;

void OCTTabFixture::activate(const QString& name)
{
    shell.modules().activate(name);
    ASSERT_EQ(shell.modules().currentName(), name);
}

void OCTTabFixture::pictureWindow(const QString& folder, const QString& file)
{
    QWidget& window = shell.window();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QTest::qWait(300);
    const QPixmap shot = window.screen()->grabWindow(window.winId());
    ASSERT_FALSE(shot.isNull());
    ASSERT_TRUE(QDir().mkpath(folder));
    EXPECT_TRUE(shot.save(folder + QLatin1Char('/') + file, "PNG"));
}

OCTScanPtr OCTTabFixture::volume(const QString& id, int bScans, int aScans, int rows)
{
    return study.addScan(id, shapeOf(krv::test::ExportPattern::VolumeHorizontal, bScans, aScans, rows));
}

QListWidget& scanRows(const OCTScanControlWidget& panel)
{
    return *panel.findChild<OCTScanSelectionWidget*>()->listWidget();
}

QListWidget& segmentationRows(const OCTScanControlWidget& panel)
{
    return *panel.findChild<OCTSegmentationSelectionWidget*>()->findChild<QListWidget*>();
}

QAbstractButton& newSegmentationButton(const OCTScanControlWidget& panel)
{
    return *panel.findChild<QAbstractButton*>(QStringLiteral("newSegmentation"));
}

QAbstractButton& deleteSegmentationButton(const OCTScanControlWidget& panel)
{
    return *panel.findChild<QAbstractButton*>(QStringLiteral("deleteSegmentation"));
}

QAbstractButton* buttonWithText(const QWidget& root, const QString& text)
{
    for (QAbstractButton* button : root.findChildren<QAbstractButton*>()) {
        if (button->text() == text)
            return button;
    }
    ADD_FAILURE() << "No button " << text.toStdString();
    return nullptr;
}

QStringList processDataIds(const Study& study)
{
    std::vector<Data*> items;
    study.getAllProcessData(items);
    QStringList ids;
    for (Data* item : items)
        ids << item->getId();
    return ids;
}

} // namespace krv::oct::test
