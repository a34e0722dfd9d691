#include "AppBase/QtScreenShotDialog.h"

#include "AppBase/AppBase.h"
#include "AppBase/QtScreenShotData.h"
#include "Base/Clock.h"
#include "Base/FreeFileName.h"
#include "Data/DataTreeNode.h"
#include "Data/Patient.h"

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
    DataPointer<QtScreenShotData> item(new QtScreenShotData);
    item->setScreenShot(m_screenShot);
    // The receiving item keeps its own id: it is the patient, whose id names
    // it in the repository.
    const QString name = freeScreenShotName();
    item->setId(itemPrefix + name);
    m_data->addChild(item.get(), true);
    item->saveImage(name);
    QDialog::accept();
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
