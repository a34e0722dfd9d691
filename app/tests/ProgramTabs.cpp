/*
 * Starts the whole program for a test and gives it a patient with one scan and one segmentation,
 * so that tests can work through its real window. The constructor starts the application, fills
 * the study, reads it again from the repository and shows the window; openTab then switches
 * modules and clicks the rows of the scan and segmentation in the OCT tabs. The derived fixture
 * builds on this with a scan that names each file of its export. The two ids at the top tie the
 * parts together: the constructors store under them and openTab looks the rows up by them.
 */
#include "ProgramTabs.h"

#include "FovelanStartup.h"
#include "OCTTabFixture.h"

#include "data/OCTScanLoadingUtils.h"
#include "view/OCTScanControlWidget.h"

#include "AppBase/AppBase.h"
#include "AppBase/AppBaseImpl.h"
#include "AppBase/QtAppModule.h"
#include "AppBase/QtAppModuleProxy.h"
#include "AppBase/QtModuleList.h"
#include "Data/Patient.h"
#include "Data/Study.h"
#include "GeneratedScan.h"
#include "IO/DataIOManager.h"
#include "ListRows.h"
#include "Patience.h"

#include <QDir>
#include <QFileInfo>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QWidget>

namespace krv::oct::test {

namespace {

// Qt refers to argc and argv for as long as the application object lives, so these are globals and
// not locals of a constructor.
int programArgc = 1;
char programName[] = "FovelanTests";
char* programArgv[] = {programName, nullptr};

const QString scanId = QStringLiteral("macula");
const QString segmentationId = QStringLiteral("Segment_1");

// Every boundary that one of the protocols writes, from the top down.
const char* const everyLayer[] = {"ILMcoarse", "ILM", "GCL", "INL", "ONL", "ISeCoarse", "ISe", "IRPE", "BM"};

krv::test::ExportShape smallVolume()
{
    krv::test::ExportShape shape = shapeOf(krv::test::ExportPattern::VolumeHorizontal, 8, 128, 192);
    shape.retina.kind = krv::test::RetinaKind::Human;
    return shape;
}

} // namespace

const QStringList ProgramTabs::tabNames = {"Patient Manager", "OCT Auto-Segmentation", "OCT Manual Segmentation",
                                           "OCT Measurement", "OCT Batch Processing", "OCT Help"};
// openTab chooses a scan and a segmentation only for the names listed here; the other tabs are
// just activated.
const QStringList ProgramTabs::octTabNames = {"OCT Auto-Segmentation", "OCT Manual Segmentation", "OCT Measurement"};

ProgramTabs::ProgramTabs() : ProgramTabs(Layers::Every, smallVolume()) {}

// Members are built in the order of their declaration: trace before startUp is handed it, and the
// application before the study. They are destroyed in reverse, so the study goes while the
// application still lives.
ProgramTabs::ProgramTabs(Layers layers, const krv::test::ExportShape& shape)
    : application(fovelan::startUp(programArgc, programArgv, trace))
{
    const OCTScanPtr scan = study.addScan(scanId, shape);
    const OCTScanSegPtr segmentation = study.addSegmentation(scan, segmentationId);
    if (layers == Layers::Every) {
        // Follows the order of everyLayer, so no boundaries cross: ILMcoarse lies at row 40, ILM
        // at 52, and so on down to BM at 40 + 8 * 12 = 136.
        int row = 40;
        for (const char* layer : everyLayer) {
            setFlatLayer(segmentation, QString::fromLatin1(layer), row);
            row += 12;
        }
    }
    // As after a restart: the scan is decoded when the user chooses it.
    study.reload();
    window().show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&window(), krv::test::patienceMs));
}

// Defined here because the header only declares AppBase, and unique_ptr needs the complete type to
// delete it.
ProgramTabs::~ProgramTabs() = default;

ProgramWithAScanOfManyFiles::ProgramWithAScanOfManyFiles()
    : ProgramTabs(Layers::None, shapeOf(krv::test::ExportPattern::VolumeHorizontal, bScans, 16))
{
    // As an import leaves a scan: it names every file of its export.
    auto* scan = dynamic_cast<OCTScan*>(study.study()->getData(scanId));
    if (!scan) {
        ADD_FAILURE() << "no scan " << scanId.toStdString();
        return;
    }
    const QString xml = scan->getUri(QStringLiteral("OCTScanURI")).path(QUrl::FullyDecoded);
    // Counts only the files that get a name: of 99 files the XML file is passed over, which leaves
    // SliceImage0 to SliceImage97.
    int slice = 0;
    for (const QFileInfo& file : QDir(exportFolder()).entryInfoList(QDir::Files, QDir::Name)) {
        if (file.filePath() != xml)
            scan->setUri(QStringLiteral("SliceImage%1").arg(slice++), OCTScanLoadingUtils::imageUri(file.filePath()));
    }
    // The base constructor has already stored and reloaded the patient, so the names added here
    // reach its file only through this store.
    EXPECT_EQ(DataIOManager::storePatient(AppBase::getCurrentPatient()), CaError::nullError);
}

QPushButton* ProgramWithAScanOfManyFiles::removePatientButton() const
{
    for (QPushButton* candidate : window().findChildren<QPushButton*>()) {
        if (candidate->text() == QLatin1String("Remove Patient") && candidate->isVisible())
            return candidate;
    }
    return nullptr;
}

QString ProgramWithAScanOfManyFiles::exportFolder() const
{
    const auto* scan = dynamic_cast<const OCTScan*>(study.study()->getData(scanId));
    return scan ? QFileInfo(scan->getUri(QStringLiteral("OCTScanURI")).path(QUrl::FullyDecoded)).path() : QString();
}

QWidget& ProgramTabs::window() const
{
    return *application->getMainWindow();
}

QWidget* ProgramTabs::mainWidget() const
{
    return AppBase::instance()->implementation()->moduleList()->currentModuleProxy()->module()->getMainWidget();
}

QWidget& ProgramTabs::shownWidget() const
{
    if (QWidget* main = mainWidget())
        return *main;
    return *window().findChild<QWidget*>(QStringLiteral("innerArea"));
}

void ProgramTabs::openTab(const QString& name)
{
    application->activateModule(name);
    // A failed assertion leaves only this method, so callers wrap it in ASSERT_NO_FATAL_FAILURE to
    // stop as well.
    ASSERT_EQ(AppBase::instance()->implementation()->moduleList()->currentName(), name);
    // The views fit the scan into the room they have once laid out.
    QTest::qWait(50);
    if (octTabNames.contains(name)) {
        auto* panel = shownWidget().findChild<OCTScanControlWidget*>();
        ASSERT_NE(panel, nullptr);
        QListWidget& scans = scanRows(*panel);
        ASSERT_GE(rowOf(scans, scanId), 0) << textsOf(scans).join(", ").toStdString();
        clickRow(scans, rowOf(scans, scanId), true);
        QListWidget& segmentations = segmentationRows(*panel);
        ASSERT_GE(rowOf(segmentations, segmentationId), 0);
        clickRow(segmentations, rowOf(segmentations, segmentationId));
    }
    // Layouts settle and views fit their images in the event loop.
    QTest::qWait(50);
}

} // namespace krv::oct::test
