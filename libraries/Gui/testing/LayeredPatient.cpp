/*
 * Builds a patient tree from the root down and stores it last, when every item already names its
 * files. The path of each file made on the way goes into one list, from which the destructor
 * deletes. It needs a GuiTestSession begun before it, since that sets the repository folders.
 */
#include "LayeredPatient.h"

#include "GuiTestSession.h"

#include "AppBase/QtScreenShotData.h"
#include "Base/URI.h"
#include "Data/KeyValueData.h"
#include "Data/Study.h"
#include "IO/DataIOManager.h"

#include <QDir>
#include <QFile>
#include <QPixmap>

#include <gtest/gtest.h>

namespace krv::test {

namespace {

Data* nestedItem(Data* parent, const QString& id)
{
    auto* item = new KeyValueData(id);
    item->setValue(QStringLiteral("origin"), QStringLiteral("layered"));
    parent->addChild(item, true);
    return item;
}

} // namespace

LayeredPatient::LayeredPatient()
{
    // The trailing slash is needed: addFile appends the bare file name, giving
    // ".../Layer_Lena/consent.txt".
    m_folder = GuiTestSession::binaryDataRepository() + QStringLiteral("/Layer_Lena/");
    m_patient = DataPointer<Patient>(new Patient);
    m_patient->setName(QStringLiteral("Layer^Lena"));
    m_patient->setId(QStringLiteral("Layer^Lena"));
    m_patient->setCisId(QStringLiteral("000000007"));
    addFile(m_patient.get(), QStringLiteral("TextURI"), QStringLiteral("file++text"), QStringLiteral("consent.txt"),
            "consent given\n");

    // As the screenshot dialog keeps one: a child of the patient, its PNG
    // stored in the repository before the patient is.
    QPixmap pixmap(6, 4);
    pixmap.fill(Qt::darkCyan);
    auto* picture = new QtScreenShotData;
    picture->setScreenShot(pixmap);
    picture->setId(QStringLiteral("SCD_Screenshot"));
    m_patient->addChild(picture, true);
    picture->saveImage(QString());
    m_picture = picture;
    // Read back only after saveImage, from the location the picture then has; decoded, since QFile
    // takes a plain path without percent escapes.
    m_files << picture->getUri(QStringLiteral("screenShot")).path(QUrl::FullyDecoded);
    EXPECT_TRUE(QFile::exists(m_files.last())) << m_files.last().toStdString();

    m_study = new Study;
    m_study->setId(QStringLiteral("Study_0"));
    m_patient->addStudy(m_study, true);
    addFile(m_study, QStringLiteral("TextURI"), QStringLiteral("file++text"), QStringLiteral("protocol.txt"),
            "macula protocol\n");
    m_scan = new KeyValueData(QStringLiteral("Scan"));
    m_study->addData(m_scan, QString(), true);
    addFile(m_scan, QStringLiteral("OCTScanURI"), QStringLiteral("file++hra"), QStringLiteral("scan.xml"),
            "<HEDX><BODY/></HEDX>\n");
    // "slice0.tif" holds sixteen times 'p' and "slice1.tif" sixteen times 'q', so a mix-up of the
    // two shows in their content.
    for (int i = 0; i < 2; ++i)
        addFile(m_scan, QStringLiteral("SliceImage%1").arg(i), QStringLiteral("file++dummy"),
                QStringLiteral("slice%1.tif").arg(i), QByteArray(16, char('p' + i)));
    m_overlay = nestedItem(m_scan, QStringLiteral("Overlay"));
    addFile(m_overlay, QStringLiteral("PngURI"), QStringLiteral("file++png"), QStringLiteral("overlay.png"),
            "overlay pixels");
    m_marks = nestedItem(m_overlay, QStringLiteral("Marks"));
    addFile(m_marks, QStringLiteral("TextURI"), QStringLiteral("file++text"), QStringLiteral("marks.csv"),
            "x;y\n3;4\n");

    // A failed store marks the test as failed but does not end the constructor, so the destructor
    // still runs and clears the files.
    const CaError error = DataIOManager::storePatient(m_patient);
    EXPECT_EQ(error, CaError::nullError) << "Storing Layer^Lena: " << error;
}

LayeredPatient::~LayeredPatient()
{
    QFile::remove(file());
    // The list includes the picture, which lies outside m_folder and would outlast the removal of
    // that folder.
    for (const QString& path : m_files)
        QFile::remove(path);
    QDir(m_folder).removeRecursively();
}

QString LayeredPatient::file() const
{
    return m_patient->location().path(QUrl::FullyDecoded);
}

void LayeredPatient::addFile(Data* item, const QString& uriId, const QString& scheme, const QString& fileName,
                             const QByteArray& content)
{
    // Called for each file; mkpath also succeeds when the folder exists.
    QDir().mkpath(m_folder);
    const QString path = m_folder + fileName;
    // The write is buffered; the file is flushed and closed when this object goes at return,
    // before the patient is stored.
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly) && file.write(content) == content.size()) << path.toStdString();
    m_files << path;
    item->setUri(uriId, krv::URI(scheme, QString(), QString(), QString(), path, QString(), QString()));
}

} // namespace krv::test
