// Shows the import of a generated export with two series (the registry's
// dialog with the OCT loading widget, then its series chooser), the boxes of
// an import of a circular scan and of a truncated export, the box of an
// export whose folder is a symbolic link, the boxes after the chooser of an
// export whose localizer is missing, of one whose B-scan is missing, of one
// whose B-scan is a symbolic link, of one that names an image that is no
// file in its folder and of a series the current study holds already, and
// the progress dialog of a segmentation run, and saves a picture of each:
//   krvOCTImportScreenshot <folder>
// writes oct-import-dialog.png, oct-import-series-chooser.png,
// oct-import-no-series.png, oct-import-unreadable.png,
// oct-import-folder-link-<screen>.png,
// oct-import-localizer-missing-<screen>.png, oct-import-copy-refused-<screen>.png,
// oct-import-b-scan-link-<screen>.png, oct-import-names-no-file-<screen>.png,
// oct-import-series-in-study-<screen>.png (<screen> the screen's size, such
// as 1600x1000) and segmentation-progress-dialog.png into the folder. What
// it imports goes to a repository below a home folder of its own.

#include "view/OCTScanLoadingWidget.h"
#include "view/SegUpdateDialog.h"

#include "SeriesExport.h"

#include "data/OCTScan.h"
#include "data/OCTScanLoadingUtils.h"
#include "layerSeg/SegInterface.h"

#include "AppBase/AppBase.h"
#include "Base/Settings.h"
#include "Base/URI.h"
#include "Base/UserDialogs.h"
#include "Data/Patient.h"
#include "Data/Study.h"
#include "DataUtils/QtDataConfigurationDialog.h"
#include "IO/DataTreeIO.h"
#include "IO/RepositoryFolders.h"
#include "IO/RepositoryFolder.h"
#include "FileIO.h"
#include "XMLDataTreeIO.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScreen>
#include <QPushButton>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>

#include <iostream>

namespace {

// Answers the file dialog with the export's XML file.
class ExportChoice : public krv::UserDialogs::Answerer
{
public:
    explicit ExportChoice(QString path) : m_path(std::move(path)) {}
    QStringList chooseFiles(const krv::UserDialogs::FileRequest&) override { return {m_path}; }
    QMessageBox::StandardButton answer(const krv::UserDialogs::Question&) override { return QMessageBox::No; }
    void choose(const QString& path) { m_path = path; }

private:
    QString m_path;
};

void clickOk(QWidget& dialog)
{
    for (QPushButton* button : dialog.findChildren<QPushButton*>()) {
        if (button->text() == QLatin1String("OK"))
            button->click();
    }
}

bool save(QWidget* widget, const QString& path)
{
    if (widget && widget->grab().save(path))
        return true;
    std::cerr << "could not write " << path.toStdString() << std::endl;
    return false;
}

// Pictures the box that is modal over the dialog, closes it and then the
// dialog; saved tells whether a picture was written.
void pictureAndClose(QDialog& dialog, const QString& path, bool& saved)
{
    QWidget* box = QApplication::activeModalWidget();
    saved = box != &dialog && save(box, path);
    if (auto* modal = qobject_cast<QDialog*>(box))
        modal->accept();
    // An import that was refused leaves the dialog open.
    QTimer::singleShot(0, &dialog, [&dialog] { dialog.reject(); });
}

// Adds the export to a new loading dialog, confirms it, takes the chooser's
// first series when afterChooser says so, and pictures the box that comes
// then; false when no picture was written.
bool pictureBoxOf(ExportChoice& choice, const QString& xml, const QString& path, bool afterChooser = false)
{
    choice.choose(xml);
    const OCTScanPtr scan(new OCTScan);
    QString name = QStringLiteral("Data_0");
    QtDataConfigurationDialog dialog(new OCTScanLoadingWidget(scan.get(), QString()), &name);
    dialog.findChild<QPushButton*>(QStringLiteral("addButton"))->click();
    bool saved = false;
    QTimer::singleShot(300, &dialog, [&] {
        QTimer::singleShot(300, &dialog, [&] {
            if (!afterChooser) {
                pictureAndClose(dialog, path, saved);
                return;
            }
            auto* chooser = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            if (!chooser || chooser == &dialog) {
                dialog.reject();
                return;
            }
            QTimer::singleShot(300, &dialog, [&] { pictureAndClose(dialog, path, saved); });
            chooser->accept();
        });
        clickOk(dialog);
    });
    dialog.exec();
    return saved;
}

// A one-series export in a new folder below parent, with the file of the
// given name removed (none for an empty name).
QString exportWithout(const QTemporaryDir& parent, const QString& folderName, const QString& fileName,
                      const krv::oct::test::SeriesSpec& series)
{
    const QString folder = parent.filePath(folderName);
    QDir().mkpath(folder);
    const QString xml = krv::oct::test::writeSeriesExport(folder, {series}).xmlPath;
    if (!fileName.isEmpty())
        QFile::remove(folder + QLatin1Char('/') + fileName);
    return xml;
}

} // namespace

int main(int argc, char** argv)
{
    // The file dialog's history is a setting, and the imports below copy
    // into the repository: both kept away from the user's.
    QTemporaryDir home;
    qputenv("HOME", QFile::encodeName(home.path()));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.filePath(QStringLiteral("config"))));
    qputenv("XDG_DATA_HOME", QFile::encodeName(home.filePath(QStringLiteral("data"))));
    QStandardPaths::setTestModeEnabled(true);
    QApplication app(argc, argv);
    // The current patient and study, which the loading widget asks for: the
    // copies go into the binary data folder of the patient's repository.
    AppBase state;
    // The repositories below the home folder, with the codecs of their
    // files, made as the program's start makes them.
    createFileIOFactory();
    createXMLDataTreeIOFactory();
    krv::Settings::set("Korvel/Application/LocalPatientRepositoryUri",
                       krv::URI::createFileURI("xml", home.filePath(QStringLiteral("patients"))).toString());
    krv::Settings::set("Korvel/Application/BinaryDataBaseUri",
                       krv::URI::createFileURI("", home.filePath(QStringLiteral("binary"))).toString());
    for (const auto repository : {krv::RepositoryFolders::Repository::Patients, krv::RepositoryFolders::Repository::BinaryData})
        krv::RepositoryFolders::open(repository);
    DataPointer<Patient> patient(new Patient);
    patient->setName(QStringLiteral("Doe^Jane"));
    AppBase::setCurrentPatient(patient);
    if (argc != 2) {
        std::cerr << "usage: krvOCTImportScreenshot <folder>" << std::endl;
        return 2;
    }
    const QDir target(QString::fromLocal8Bit(argv[1]));
    QTemporaryDir exportFolder;
    krv::oct::test::SeriesSpec volume(QStringLiteral("2910271"));
    volume.bScans = 3;
    krv::oct::test::SeriesSpec section(QStringLiteral("2910272"), QStringLiteral("Section"));
    section.pattern = krv::test::ExportPattern::Section;
    section.bScans = 1;
    section.hour = QStringLiteral("12");
    const QString xml = krv::oct::test::writeSeriesExport(exportFolder.path(), {volume, section}).xmlPath;
    ExportChoice choice(xml);
    krv::UserDialogs::setAnswerer(&choice);

    bool saved = true;
    const OCTScanPtr scan(new OCTScan);
    QString name = QStringLiteral("Data_0");
    QtDataConfigurationDialog dialog(new OCTScanLoadingWidget(scan.get(), QString()), &name);
    dialog.findChild<QPushButton*>(QStringLiteral("addButton"))->click();

    QTimer::singleShot(300, &app, [&] {
        saved = save(&dialog, target.filePath(QStringLiteral("oct-import-dialog.png"))) && saved;
        // OK opens the chooser; it is pictured and cancelled from within.
        QTimer::singleShot(300, &app, [&] {
            QWidget* chooser = QApplication::activeModalWidget();
            saved = save(chooser, target.filePath(QStringLiteral("oct-import-series-chooser.png"))) && saved;
            if (auto* modal = qobject_cast<QDialog*>(chooser))
                modal->reject();
            dialog.reject();
        });
        clickOk(dialog);
    });
    dialog.exec();

    krv::oct::test::SeriesSpec circle(QStringLiteral("2910273"), QStringLiteral("Circle"));
    circle.pattern = krv::test::ExportPattern::CircleClockwise;
    circle.bScans = 1;
    QTemporaryDir circleFolder;
    const QString circleXml = krv::oct::test::writeSeriesExport(circleFolder.path(), {circle}).xmlPath;
    saved = pictureBoxOf(choice, circleXml, target.filePath(QStringLiteral("oct-import-no-series.png"))) && saved;
    QFile truncated(circleXml);
    if (truncated.open(QIODevice::ReadWrite))
        truncated.resize(400);
    truncated.close();
    saved = pictureBoxOf(choice, circleXml, target.filePath(QStringLiteral("oct-import-unreadable.png"))) && saved;

    const QSize screen = QGuiApplication::primaryScreen()->size();
    const QString size = QStringLiteral("-%1x%2.png").arg(screen.width()).arg(screen.height());
    QTemporaryDir spoiled;
    const QString noLocalizer =
        exportWithout(spoiled, QStringLiteral("no-localizer"), QStringLiteral("S0_L.png"), volume);
    saved =
        pictureBoxOf(choice, noLocalizer, target.filePath(QStringLiteral("oct-import-localizer-missing") + size), true)
        && saved;
    const QString noBScan = exportWithout(spoiled, QStringLiteral("no-b-scan"), QStringLiteral("S0_B2.png"), volume);
    saved = pictureBoxOf(choice, noBScan, target.filePath(QStringLiteral("oct-import-copy-refused") + size), true)
            && saved;
    // The export's folder, chosen through a link in its place.
    const QString linkedFolder = spoiled.filePath(QStringLiteral("linked-export"));
    QFile::link(QFileInfo(noBScan).absolutePath(), linkedFolder);
    saved = pictureBoxOf(choice, linkedFolder + QStringLiteral("/export.xml"),
                         target.filePath(QStringLiteral("oct-import-folder-link") + size))
            && saved;
    const QString linkedBScan =
        exportWithout(spoiled, QStringLiteral("linked-b-scan"), QStringLiteral("S0_B2.png"), volume);
    QFile::link(QFileInfo(noLocalizer).absolutePath() + QStringLiteral("/S0_B2.png"),
                QFileInfo(linkedBScan).absolutePath() + QStringLiteral("/S0_B2.png"));
    saved = pictureBoxOf(choice, linkedBScan, target.filePath(QStringLiteral("oct-import-b-scan-link") + size), true)
            && saved;
    const QString noFile = exportWithout(spoiled, QStringLiteral("names-no-file"), QString(), volume);
    QFile text(noFile);
    if (text.open(QIODevice::ReadOnly)) {
        QByteArray bytes = text.readAll();
        text.close();
        bytes.replace("</Series>", "<Image><ImageData><ExamURL>C:\\Exports\\..</ExamURL></ImageData></Image></Series>");
        if (text.open(QIODevice::WriteOnly | QIODevice::Truncate))
            text.write(bytes);
        text.close();
    }
    saved = pictureBoxOf(choice, noFile, target.filePath(QStringLiteral("oct-import-names-no-file") + size), true)
            && saved;
    DataPointer<Study> study(new Study);
    study->setId(QStringLiteral("Baseline"));
    const OCTScanPtr held(new OCTScan);
    held->setId(QStringLiteral("Data_0"));
    held->setUri(QStringLiteral("OCTScanURI"), OCTScanLoadingUtils::scanUri(xml, volume.id));
    study->addData(held.get(), QStringLiteral("Data_0"), true);
    AppBase::setCurrentStudy(study);
    saved = pictureBoxOf(choice, xml, target.filePath(QStringLiteral("oct-import-series-in-study") + size), true)
            && saved;
    AppBase::setCurrentStudy(DataPointer<Study>());

    const auto segInterface = QSharedPointer<krv::oct::SegInterface>::create();
    krv::oct::SegUpdateDialog progress(segInterface);
    emit segInterface->segmentationStarted();
    emit segInterface->statusChanged(QStringLiteral("Start segmentation of coarse layers"));
    emit segInterface->statusChanged(QStringLiteral("Segmentation step 1 of 4 has finished \n\n"));
    emit segInterface->statusChanged(QStringLiteral("Segmentation step 2 of 4 has started"));
    emit segInterface->segmentationProgress(40);
    QTimer::singleShot(300, &app, [&] {
        saved = save(&progress, target.filePath(QStringLiteral("segmentation-progress-dialog.png"))) && saved;
        app.exit(0);
    });
    app.exec();
    krv::UserDialogs::setAnswerer(nullptr);
    return saved ? 0 : 1;
}
