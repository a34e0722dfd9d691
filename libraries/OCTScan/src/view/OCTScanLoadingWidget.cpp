#include "view/OCTScanLoadingWidget.h"

#include "data/ExportXmlFile.h"
#include "data/OCTDecoderHeidelbergXML.h"
#include "data/OCTScanLoadingUtils.h"

#include "AppBase/AppBase.h"
#include "Base/Exception.h"
#include "Base/LogLine.h"
#include "Data/Data.h"
#include "Data/DataPointer.h"
#include "Data/Patient.h"
#include "Data/Study.h"
#include "DataLoadingWidgets/QtDataPathModel.h"
#include "IO/DataTreeIO.h"
#include "IO/FolderWalk.h"
#include "IO/OpenFolder.h"
#include "IO/RepositoryFolder.h"
#include "IO/RepositoryFolders.h"
#include "IO/RepositoryPlace.h"
#include "HeldCopies.h"
#include "RepositoryStaging.h"
#include "Widgets/QtPatientStudyBox.h"
#include "krvBase/QtStreamOperators.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QDomDocument>
#include <QFileInfo>
#include <QHash>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QVBoxLayout>

#include <iostream>
#include <memory>
#include <vector>

namespace {

// What one reading of the export offers.
struct ExportSeries
{
    // Why the file could not be read; empty when it was.
    QString unread;
    // The export as parsed, whose images are copied.
    QDomDocument document;
    // The series the user may choose, in document order, and their ids.
    QStringList labels;
    QHash<QString, QString> idOfLabel;
    // Every series of the file, as the user would name it ("Circle"), once
    // each, and whether one of them is of modality OCT.
    QStringList kinds;
    bool anyOCT = false;
};

bool isOffered(const QString& modality, const QString& type)
{
    return modality == QLatin1String("OCT") && (type == QLatin1String("Volume") || type == QLatin1String("Section"));
}

void readSeries(const QDomElement& series, ExportSeries& result)
{
    const QDomElement id = OCTDecoderHeidelbergXML::firstElementByTag(series, QStringLiteral("ID"));
    const QDomElement modality = OCTDecoderHeidelbergXML::firstElementByTag(series, QStringLiteral("Modality"));
    const QDomElement type = OCTDecoderHeidelbergXML::firstElementByTag(series, QStringLiteral("Type"));
    const QString kind = OCTScanLoadingUtils::describeSeries(series);
    if (!result.kinds.contains(kind))
        result.kinds.append(kind);
    result.anyOCT = result.anyOCT || (!modality.isNull() && modality.text() == QLatin1String("OCT"));
    if (id.isNull() || modality.isNull() || type.isNull())
        return;
    const QString time = OCTScanLoadingUtils::GetTimeStringFromSeries(series);
    if (!isOffered(modality.text(), type.text()))
        return;
    const QString label = type.text() + QStringLiteral(" taken at ") + time;
    result.labels.append(label);
    result.idOfLabel.insert(label, id.text());
}

// The export XML xmlName of its folder as opened, read from the folder's
// descriptor: nothing of the export is taken by its path again.
ExportSeries readExport(const krv::OpenFolder& folder, const QString& xmlName)
{
    ExportSeries result;
    // Read as the decoder reads it, so that the names of the image files
    // here are the names it will look for.
    result.unread = krv::oct::ExportXmlFile::readDocument(folder, xmlName, result.document);
    if (!result.unread.isEmpty())
        return result;
    const QDomNodeList series = result.document.elementsByTagName(QStringLiteral("Series"));
    for (int i = 0; i < series.size(); ++i) {
        if (series.at(i).isElement())
            readSeries(series.at(i).toElement(), result);
    }
    return result;
}

// Says why the export cannot be imported here, when it cannot: an empty
// chooser would only leave the user guessing. True when it can.
bool canOffer(QWidget* parent, const QString& xmlPath, const ExportSeries& series)
{
    if (!series.unread.isEmpty()) {
        QMessageBox::critical(parent, QStringLiteral("Error Reading the Export"),
                              QStringLiteral("The file %1 cannot be read: %2.").arg(xmlPath, series.unread),
                              QMessageBox::Ok);
        return false;
    }
    if (!series.labels.isEmpty())
        return true;
    QString text =
        QStringLiteral("The file %1 holds no OCT series of type Volume or Section, the only ones imported here.")
            .arg(xmlPath);
    text += series.kinds.isEmpty() ? QStringLiteral("\nIt holds no series at all; it may be no OCT export.")
                                   : QStringLiteral("\nSeries found: %1.").arg(series.kinds.join(QStringLiteral(", ")));
    if (series.anyOCT)
        text += QStringLiteral("\nOCT Batch Processing imports the series of every type of an OCT export.");
    QMessageBox::warning(parent, QStringLiteral("No Series to Import"), text, QMessageBox::Ok);
    return false;
}

void tellNoExportChosen(QWidget* parent)
{
    QMessageBox::warning(parent, QStringLiteral("No Export Chosen"),
                         QStringLiteral("No file is chosen. Add the XML file of an OCT export to the file list with "
                                        "the add button (+), then press OK."),
                         QMessageBox::Ok);
}

// The label the user chose; null when the chooser was cancelled or closed
// without a choice. It names the patient and the study that the scan is
// added to: the current ones, as in the dialog it comes from.
QString chooseSeries(const QStringList& labels)
{
    QDialog chooser;
    chooser.setMinimumSize(200, 300);
    auto* layout = new QVBoxLayout(&chooser);
    const DataPointer<Patient> patient = AppBase::getCurrentPatient();
    if (patient) {
        const DataPointer<Study> study = AppBase::getCurrentStudy();
        const QString studyName = study ? patient->getStudyId(study.get()) : QString();
        layout->addWidget(new QtPatientStudyBox(QStringLiteral("Add to"), *patient, studyName, &chooser));
    }
    layout->addWidget(
        new QLabel(QStringLiteral("There are multiple series stored in the file.\nPlease select one:"), &chooser));
    auto* list = new QListWidget(&chooser);
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    list->setMinimumSize(150, 80);
    list->addItems(labels);
    if (list->count() > 0)
        list->setCurrentRow(0);
    layout->addWidget(list);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, Qt::Horizontal, &chooser);
    KRV_ASSERT(QObject::connect(buttons, SIGNAL(accepted()), &chooser, SLOT(accept())));
    KRV_ASSERT(QObject::connect(buttons, SIGNAL(rejected()), &chooser, SLOT(reject())));
    layout->addWidget(buttons);

    if (chooser.exec() != QDialog::Accepted)
        return QString();
    const QList<QListWidgetItem*> selected = list->selectedItems();
    return selected.isEmpty() ? QString() : selected.first()->text();
}

// Refuses, with a box that names them, a series that the study holds
// already: a second scan of it would only double every result.
bool isNewInStudy(QWidget* parent, const QString& xmlPath, const QString& seriesId)
{
    const DataPointer<Study> study = AppBase::getCurrentStudy();
    if (!study)
        return true;
    const QString held = OCTScanLoadingUtils::studyItemOfSeries(*study, seriesId);
    if (held.isEmpty())
        return true;
    QMessageBox::warning(parent, QStringLiteral("Series Already Imported"),
                         QStringLiteral("The series %1 of %2 is in the study %3 already, as %4. It is not imported "
                                        "again.")
                             .arg(seriesId, xmlPath, study->getId(), held),
                         QMessageBox::Ok);
    return false;
}

void tellCopyFailure(const QString& problem)
{
    QMessageBox::critical(nullptr, QStringLiteral("Error copying files"),
                          QStringLiteral("Could not copy files. Reason: %1").arg(problem), QMessageBox::Ok);
}

// The copies, made in a staging of the binary data folder of the patient's
// own repository and put in place there; empty when the copy failed, which
// has then told the user the file and the reason and left nothing behind.
QStringList copyExport(const krv::OpenFolder& folder, const QStringList& names,
                       std::unique_ptr<RepositoryStaging>& staging)
{
    // Into the patient's own repository, whatever the settings name by now,
    // as opened and compared: another folder that takes its name during the
    // copy gets none of it.
    const DataPointer<Patient> patient = AppBase::getCurrentPatient();
    const krv::RepositoryPlace place = patient ? krv::RepositoryFolders::placeOf(*patient) : krv::RepositoryPlace();
    const krv::RepositoryFolder binaryData =
        patient ? place.open(krv::RepositoryPlace::Part::BinaryData)
                : krv::RepositoryFolder();
    if (!binaryData.isUsable()) {
        tellCopyFailure(patient ? binaryData.refusalWords() : QStringLiteral("No patient is open."));
        return QStringList();
    }
    QString why;
    staging = std::make_unique<RepositoryStaging>();
    if (!staging->open(place, why)) {
        tellCopyFailure(why);
        return QStringList();
    }
    const RepositoryStaging::Place made = staging->addNumberedDataFolder(
        OCTScanLoadingUtils::copyFolderBase(QStringLiteral("HRA_XML_")), OCTScanLoadingUtils::lastCopyFolderNumber,
        why);
    const krv::OpenFolder target = made.staged.isEmpty() ? krv::OpenFolder() : krv::OpenFolder::open(made.staged, &why);
    if (!target.isOpen()) {
        tellCopyFailure(why);
        return QStringList();
    }
    QStringList copies;
    try {
        copies = OCTScanLoadingUtils::copyFiles(folder, names, target, made.final, true);
    } catch (const krv::Exception& error) {
        tellCopyFailure(QString::fromUtf8(error.what()));
        return QStringList();
    }
    // The scan is loaded from them before its patient is stored.
    if (!copies.isEmpty() && !staging->placeCopies(why)) {
        tellCopyFailure(why);
        return QStringList();
    }
    return copies;
}

void tellMissingLocalizers(QWidget* parent, const QList<OCTScanLoadingUtils::MissingFile>& missing)
{
    if (missing.isEmpty())
        return;
    QStringList files;
    for (const OCTScanLoadingUtils::MissingFile& file : missing)
        files << QStringLiteral("%1 (%2)").arg(file.path, file.reason);
    QMessageBox::information(parent, QStringLiteral("Localizer Image Left Out"),
                             QStringLiteral("The export names a localizer image that cannot be copied:\n%1\n"
                                            "The scan is imported without it.")
                                 .arg(files.join(QLatin1Char('\n'))),
                             QMessageBox::Ok);
}

// Refuses, with a box that names them, a scan of which images that are
// not localizers name no file in the export's folder: a scan without one
// of its B-scans would be added and never load.
bool namesOnlyFiles(QWidget* parent, const QString& folder, const QStringList& refused)
{
    if (refused.isEmpty())
        return true;
    QMessageBox::critical(parent, QStringLiteral("Copying File Error"),
                          QStringLiteral("These image files named by the export name no file in its folder %1:\n%2\n"
                                         "The scan is not imported; nothing was copied.")
                              .arg(folder, refused.join(QLatin1Char('\n'))),
                          QMessageBox::Ok);
    return false;
}

bool setUri(Data& item, const QString& id, const krv::URI& uri)
{
    std::cout << "calling setURI with: " << id << " - " << uri.toString() << std::endl;
    const CaError error = item.setUri(id, uri);
    if (error == CaError::nullError)
        return true;
    QMessageBox::critical(nullptr, QStringLiteral("Error setting URI files"),
                          QStringLiteral("Could not set URI %1. Reason: %2")
                              .arg(id, QString::fromStdString(error.toString())),
                          QMessageBox::Ok);
    return false;
}

bool setUris(Data& item, const QStringList& files, const QString& seriesId)
{
    const QString xmlPath = OCTScanLoadingUtils::findXMLFile(files);
    std::cout << "new xml file location: " << xmlPath << std::endl;
    if (!setUri(item, QStringLiteral("OCTScanURI"), OCTScanLoadingUtils::scanUri(xmlPath, seriesId)))
        return false;
    int slice = 0;
    for (const QString& file : files) {
        if (file == xmlPath)
            continue;
        const QString path = QString(file).replace(QLatin1Char('\\'), QLatin1Char('/'));
        if (!setUri(item, QStringLiteral("SliceImage%1").arg(slice++), OCTScanLoadingUtils::imageUri(path)))
            return false;
    }
    return true;
}

} // namespace

OCTScanLoadingWidget::OCTScanLoadingWidget(Data* data, const QString& caption, QWidget* parent,
                                           Qt::WindowFlags flags)
    : QtDataLoadingWidget(data, caption, parent, flags, true)
{
    setSelectionMode(SingleFile);
}

OCTScanLoadingWidget::~OCTScanLoadingWidget() = default;

QString OCTScanLoadingWidget::getFilter()
{
    return QStringLiteral("XML files (*.xml)");
}

bool OCTScanLoadingWidget::ok()
{
    const QtDataPathModel* paths = model();
    if (!paths) {
        KRV_ERROR << "Cannot cast model to QtDataPathModel.";
        tellNoExportChosen(this);
        return false;
    }
    if (!data()) {
        KRV_ERROR << "cdata is not defined.";
        return false;
    }
    const DataPointer<Data> item(data());
    if (paths->rowCount() != 1) {
        KRV_ERROR << "Selected items in file list != 1";
        tellNoExportChosen(this);
        return false;
    }
    const QString xmlPath = paths->index(0, 0).data(Qt::DisplayRole).toString();
    const QFileInfo xml(xmlPath);

    // The folder of the export the user chose, opened once: its XML file and
    // every file it names are read from this descriptor, and a link put in
    // its place since the file dialog is refused, not followed.
    krv::FolderWalk::Refusal refusal;
    const krv::OpenFolder folder = krv::FolderWalk::openChosen(xml.absolutePath(), &refusal);
    if (!folder.isOpen()) {
        QMessageBox::critical(this, QStringLiteral("Error Reading the Export"),
                              QStringLiteral("The folder %1 of the file %2 cannot be read: %3.")
                                  .arg(xml.absolutePath(), xmlPath, refusal.reason),
                              QMessageBox::Ok);
        return false;
    }
    const ExportSeries series = readExport(folder, xml.fileName());
    if (!canOffer(this, xmlPath, series))
        return false;
    const QString label = chooseSeries(series.labels);
    if (label.isNull())
        return false;
    const QString seriesId = series.idOfLabel.value(label);
    if (seriesId.isEmpty()) {
        std::cout << "series id not found from key \"" << label << "\"" << std::endl;
        return false;
    }

    if (!isNewInStudy(this, xmlPath, seriesId))
        return false;

    const OCTScanLoadingUtils::ExportFiles files =
        OCTScanLoadingUtils::exportFiles(folder, xml.fileName(), series.document.documentElement());
    std::cout << "binary file folder: " << folder.path() << std::endl;
    if (!namesOnlyFiles(this, folder.path(), files.refused))
        return false;
    std::unique_ptr<RepositoryStaging> staging;
    const QStringList copies = copyExport(folder, files.names, staging);
    // A scan that pointed at the export where it was chosen would be lost
    // when that folder goes.
    if (copies.isEmpty())
        return false;
    // Held from now on: the copies are in place, and only a store of the
    // patient names them.
    HeldCopies::hold(AppBase::getCurrentPatient(), std::move(staging));
    if (!setUris(*item, copies, seriesId))
        return false;
    tellMissingLocalizers(this, files.leftOut);
    return true;
}
