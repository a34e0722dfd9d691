/*
 * Lets the user pick volume files with a preview inside the file dialog, and stores the listed
 * files as numbered URIs of the item. getOpenFileNames() builds a Qt dialog, adds two labels to it
 * and publishes all three through member pointers. While the dialog runs, changes of its name
 * field reach fileSelectionChangedSL(), which shows either a slice made by createFilePreview() or
 * a text saying why there is none. The chosen files then pass through copyFiles(), whose result is
 * what gets listed.
 */
#include "DataLoadingWidgets/QtImage3DDataLoadingWidget.h"

#include "Base/Exception.h"
#include "Base/LogLine.h"
#include "Base/Settings.h"
#include "Base/UserDialogs.h"
#include "DataLoadingWidgets/QtImage3DDataModel.h"
#include "DataLoadingWidgets/VolumeFileReader.h"
#include "ImageLib/ImageConverters.h"
#include "ImageLib/ImageTools.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>

namespace {

const char* const defaultFolderKey = "Korvel/Application/DefaultBinDataLocationDirectory";
const char* const copyToDefaultFolderKey = "Korvel/Application/CopyBinData2DefaultLocationDirectory";

// A configured folder wins even when it is set to an empty string; the folder under the user's
// home serves only when the key is absent.
QString defaultFolder()
{
    if (krv::Settings::isKey(defaultFolderKey))
        return krv::Settings::get(defaultFolderKey, QString());
    return QDir::homePath() + QStringLiteral("/PatientData/");
}

QLabel* makeLabel(QWidget* parent, const QString& text, const QSize& size)
{
    auto* label = new QLabel(text, parent);
    label->setFixedSize(size);
    label->setAlignment(Qt::AlignCenter);
    return label;
}

} // namespace

QtImage3DDataLoadingWidget::QtImage3DDataLoadingWidget(Data* data, const QString& extra, QWidget* parent,
                                                       Qt::WindowFlags flags)
    : QtDataLoadingWidget(data, extra, parent, flags, false)
{
    setSelectionMode(MultipleFiles);
}

QtImage3DDataLoadingWidget::~QtImage3DDataLoadingWidget() = default;

bool QtImage3DDataLoadingWidget::ok()
{
    if (!QtDataLoadingWidget::ok())
        return false;
    const QtDataPathModel* model = checkedModel();
    if (!model)
        return false;
    Data* item = data();
    if (!item) {
        KRV_ERROR << "Configuration data is not defined.";
        return false;
    }
    const QStringList& paths = model->paths();
    // Rows count from 0, so three files become "DicomStack_0" to "DicomStack_2".
    for (int row = 0; row < paths.size(); ++row)
        item->setUri(QStringLiteral("DicomStack_") + QString::number(row), VolumeFileReader::uriOf(paths.at(row)));
    return true;
}

QString QtImage3DDataLoadingWidget::getFilter()
{
    return tr("All files (*)");
}

void QtImage3DDataLoadingWidget::createModel()
{
    if (!model())
        setModel(new QtImage3DDataModel(this));
}

QString QtImage3DDataLoadingWidget::getOpenFileName()
{
    return krv::UserDialogs::getOpenFileName(nullptr, tr("Select file"), QStringLiteral("/"), getFilter());
}

QStringList QtImage3DDataLoadingWidget::getOpenFileNames()
{
    // One folder serves twice: the dialog opens in it, and the chosen files may be copied below
    // it.
    const QString folder = defaultFolder();
    QFileDialog dialog(nullptr, tr("Select Dicomor a NIfTI File"), folder);
    // The code below looks up the dialog's line edits and grid layout, which exist only in Qt's
    // own dialog, not in a native one.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setMinimumWidth(900);
    dialog.setFileMode(QFileDialog::ExistingFiles);
    dialog.setViewMode(QFileDialog::Detail);
    dialog.setOption(QFileDialog::ReadOnly);
    // The dialog writes the highlighted names into its line edit, so a text change signals a new
    // selection. Read-only keeps typing from doing the same. The slot is matched by name at run
    // time: renaming it alone still compiles but breaks the preview.
    for (QLineEdit* edit : dialog.findChildren<QLineEdit*>()) {
        edit->setReadOnly(true);
        connect(edit, SIGNAL(textChanged(QString)), this, SLOT(fileSelectionChangedSL(QString)));
    }

    m_previewLabel = makeLabel(&dialog, tr("No Preview"), QSize(300, 300));
    m_previewLabel->setObjectName(QStringLiteral("previewLabel"));
    m_infoLabel = makeLabel(&dialog, QString(), QSize(300, 30));
    m_infoLabel->setObjectName(QStringLiteral("infoLabel"));
    if (auto* grid = qobject_cast<QGridLayout*>(dialog.layout())) {
        // Read before anything is added, so both labels land in a new column on the right. In a
        // grid of four rows the info label takes row 0 and the preview spans the other three.
        const int column = grid->columnCount();
        grid->addWidget(m_infoLabel, 0, column);
        grid->addWidget(m_previewLabel, 1, column, grid->rowCount() - 1, 1);
    }
    // The slot does nothing while this pointer is null, so it is set only once both labels exist.
    // Dialog and labels are gone when this method returns, hence the resets after the run.
    m_fileDialog = &dialog;
    const QStringList files = krv::UserDialogs::runFileDialog(dialog);
    m_fileDialog = nullptr;
    m_previewLabel = nullptr;
    m_infoLabel = nullptr;

    if (files.isEmpty())
        return QStringList();
    // Copying is the default when the setting is absent. An empty base folder makes copyFiles()
    // return the files where they are.
    const bool copy = krv::Settings::get(copyToDefaultFolderKey, true);
    return copyFiles(files, copy ? folder : QString(), QStringLiteral("CT"));
}

void QtImage3DDataLoadingWidget::fileSelectionChangedSL(QString sel)
{
    // The labels are valid only while the dialog pointer is set, so this check guards them too.
    if (!m_fileDialog)
        return;
    if (sel.isEmpty()) {
        showPreviewText(tr("No Preview"));
        return;
    }
    const QStringList selected = m_fileDialog->selectedFiles();
    if (selected.size() != 1) {
        showPreviewText(tr("Multiple files selected... \nNo Preview"));
        return;
    }
    const QFileInfo file(selected.first());
    if (!file.isFile()) {
        showPreviewText(tr("Not a regular File"));
        return;
    }
    QString reason;
    if (createFilePreview(file.filePath(), &reason))
        m_infoLabel->setText(file.fileName());
    else
        showPreviewText(tr("No Preview (No Volume ?)") + QLatin1Char('\n') + reason);
}

// Setting a text also removes a picture the label showed before, so an old slice never stays
// beside a new message.
void QtImage3DDataLoadingWidget::showPreviewText(const QString& text)
{
    m_previewLabel->setText(text);
    m_infoLabel->clear();
}

// Decodes the volume, cuts out one slice, converts it to float and scales it to 0..1 before making
// the picture. A null result at a step skips the later ones and leaves the picture null, which is
// reported once at the end.
bool QtImage3DDataLoadingWidget::createFilePreview(const QString& path, QString* reason)
{
    const krv::ImagePtr volume = VolumeFileReader::decode(path, reason);
    if (!volume)
        return false;
    const krv::Vector3<int> dimensions = volume->getDimensions();
    QImage picture;
    try {
        // Integer division picks the middle: 41 slices give index 20, a single slice gives 0. The
        // cut keeps full width and height and is one slice deep.
        const krv::ImagePtr slice = krv::ImageTools::crop(volume, krv::Vector3<int>(0, 0, dimensions.z / 2),
                                                          krv::Vector3<int>(dimensions.x, dimensions.y, 1));
        const krv::ImagePtr values = slice ? slice->convertTo(krv::ImageBase::Float) : krv::ImagePtr();
        const krv::ImagePtr scaled = values ? krv::ImageTools::scaleToRange(values, 0.0, 1.0) : krv::ImagePtr();
        if (scaled)
            picture = krv::ImageConverters::makeQImage(scaled);
    } catch (const krv::Exception&) {
        // An exception is thus handled by the same null check as a failed step.
        picture = QImage();
    }
    if (picture.isNull()) {
        KRV_ERROR << "Error converting image.";
        if (reason)
            *reason = tr("The volume could not be converted for showing.");
        return false;
    }
    const QPixmap pixmap = QPixmap::fromImage(picture);
    // The aspect ratio is kept: a slice of 512 x 256 fills 300 x 150 of the 300 x 300 label.
    m_previewLabel->setPixmap(pixmap.scaled(m_previewLabel->size(), Qt::KeepAspectRatio, Qt::FastTransformation));
    return true;
}
