#include "AppBase/QtScreenShotDialog.h"

#include "AppBase/AppBase.h"
#include "AppBase/QtScreenShotData.h"
#include "Base/Clock.h"
#include "Base/ErrorWords.h"
#include "Base/FreeFileName.h"
#include "Base/LogLine.h"
#include "Data/DataTreeNode.h"
#include "Data/Patient.h"
#include "DataUtils/PatientStore.h"
#include "IO/RepositoryFolder.h"
#include "IO/RepositoryFolders.h"
#include "IO/RepositoryPlace.h"

#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

const QString itemPrefix = QStringLiteral("SCD_");

} // namespace

QtScreenShotDialog::QtScreenShotDialog(Data* data, QWidget* parent)
    : QDialog(parent), m_data(data), m_preview(new QLabel(this)), m_save(new QPushButton(tr("Save"), this))
{
    setWindowTitle(tr("Screenshot"));
    auto* cancel = new QPushButton(tr("Cancel"), this);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_save);
    buttons->addWidget(cancel);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_preview);
    layout->addLayout(buttons);
    connect(m_save, SIGNAL(clicked()), this, SLOT(accept()));
    connect(cancel, SIGNAL(clicked()), this, SLOT(reject()));

    if (m_data.isNull()) {
        m_save->setEnabled(false);
        m_save->setToolTip(tr("Select a patient first: screenshots are saved with the current patient."));
    }
}

QtScreenShotDialog::~QtScreenShotDialog() = default;

void QtScreenShotDialog::grab(QWidget* widget)
{
    if (!widget)
        return;
    const bool wasVisible = isVisible();
    if (wasVisible)
        hide();
    m_screenShot = widget->grab();
    m_preview->setPixmap(m_screenShot.scaled(m_screenShot.width() / 2, m_screenShot.height() / 2,
                                             Qt::IgnoreAspectRatio, Qt::FastTransformation));
    if (wasVisible)
        show();
    exec();
}

void QtScreenShotDialog::accept()
{
    if (m_data.isNull()) {
        QDialog::accept();
        return;
    }
    const QString name = freeScreenShotName();
    // The picture is named and written in the folder of the repository that
    // the patient lives in, as opened and compared, whatever the settings
    // name by now: a patient's files never lie in two repositories. Where
    // that folder cannot be used, the patient does not keep the picture,
    // and the file in the screenshot folder is all there is of it.
    auto* owner = dynamic_cast<StorableData*>(m_data.get());
    const krv::RepositoryFolder folder =
        owner ? krv::RepositoryFolders::placeOf(*owner).open(krv::RepositoryPlace::Part::Tree)
              : krv::RepositoryFolder();
    QString notKept;
    if (!folder.isUsable()) {
        notKept = owner ? folder.refusalWords() : QStringLiteral("The item it was taken for is no patient.");
    } else {
        DataPointer<QtScreenShotData> item(new QtScreenShotData);
        item->setScreenShot(m_screenShot, &folder);
        // The receiving item keeps its own id: it is the patient, whose id
        // names it in the repository.
        item->setId(itemPrefix + name);
        // The patient keeps only a picture whose file was written: an item
        // that names a file it never got would be stored with the patient.
        const CaError stored = item->storeInRepository(&folder);
        if (stored == CaError::nullError)
            m_data->addChild(item.get(), true);
        else
            notKept = krv::errorWords(stored);
    }
    if (notKept.isEmpty())
        QtScreenShotData::saveFile(m_screenShot, name);
    else
        saveNotKept(name, notKept);
    QDialog::accept();
}

void QtScreenShotDialog::saveNotKept(const QString& name, const QString& reason) const
{
    const auto* patient = dynamic_cast<const Patient*>(m_data.get());
    const QString who = patient ? QStringLiteral(" ") + PatientStore::nameOf(*patient) : QString();
    // One box says what became of the picture: where it is, or that it is
    // nowhere.
    QString error;
    const QString saved = QtScreenShotData::writeFile(m_screenShot, name, &error);
    if (saved.isEmpty()) {
        KRV_UERROR << "The screenshot was neither kept with the patient" << who
                   << " nor saved in the screenshot folder. " << error
                   << " Why the patient does not keep it: " << reason;
        return;
    }
    KRV_UERROR << "The screenshot was not kept with the patient" << who
               << "; it is saved only in the screenshot folder " << QFileInfo(saved).path() << ", as "
               << QFileInfo(saved).fileName() << ". Reason: " << reason;
}

QString QtScreenShotDialog::freeScreenShotName() const
{
    const DataPointer<Patient> patient = AppBase::getCurrentPatient();
    const QString patientName = patient.isNull() ? QString() : DataTreeNode::makeIdValid(patient->getName());
    const QString name =
        QStringLiteral("Screenshot_") + patientName + "_" + krv::Clock::now().toString("yyyyMMdd_hhmmss");
    const QDir folder(QtScreenShotData::screenShotLocation());
    return krv::freeName(name, [this, &folder](const QString& candidate) {
        return m_data->hasChild(itemPrefix + candidate) || QFileInfo::exists(folder.filePath(candidate + ".png"));
    });
}
