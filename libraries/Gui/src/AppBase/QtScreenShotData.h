#pragma once

#include "Data/Data.h"
#include "krvGuiExport.h"

#include <QPixmap>
#include <QString>

#include <memory>

namespace krv {
class OpenedFolder;
}

// A screenshot kept with a patient: the picture lives in memory and, as PNG
// bytes, in the data repository under the URI id "screenShot". The item
// stores no attributes of its own in the patient's tree.
class KRV_GUI_EXPORT QtScreenShotData : public Data
{
public:
    QtScreenShotData();
    // Both copy the picture; a copy of an item without one has none.
    QtScreenShotData(const QtScreenShotData& other);
    QtScreenShotData& operator=(const QtScreenShotData& other);
    ~QtScreenShotData() override;

    static _krv::StringMixer classId();
    _krv::StringMixer getClassId() const override;
    bool isA(const _krv::StringMixer& classId) const override;

    // Writes the picture as PNG to the location under "screenShot", through
    // folder where it lies directly in the folder given; the null error
    // when there is no picture to write.
    CaError doBinSave(const krv::OpenedFolder* folder = nullptr) const override;

    // The picture becomes a copy of pixmap, and its stored location is
    // given up: a non-null picture gets a fresh one under uriId, a file
    // name that ends in ".png", named in folder where one is given (the
    // folder of the patient's repository that it is to be stored in), else
    // in the patient repository. Only "screenShot" is written and read
    // back.
    void setScreenShot(QPixmap pixmap, const krv::OpenedFolder* folder = nullptr);
    void setScreenShot(QPixmap pixmap, const QString& uriId, const krv::OpenedFolder* folder = nullptr);
    // The picture, read from the repository first when there is none in
    // memory; an empty pixmap when it cannot be had.
    QPixmap screenShot();

    // Stores the picture at its location and writes it as fileName + ".png"
    // into the screenshot folder. Failures are logged and shown to the
    // user, in plain words; false when the picture was not stored at its
    // location (or there is none). The picture's file in a repository's
    // folder is written through that folder as opened and compared: the
    // folder of its location, opened for the store (krv::RepositoryFolder);
    // while that folder has gone, or another folder has its name, nothing
    // is written there, and the user is told why.
    bool saveImage(const QString& fileName);
    // Writes pixmap as fileName + ".png" into the screenshot folder, which
    // is made when missing; failures are logged and shown to the user.
    static void saveFile(const QPixmap& pixmap, const QString& fileName);
    // The same, telling nothing: the path of the file written, or empty
    // with the words of the failure, the file or folder named, in error.
    static QString writeFile(const QPixmap& pixmap, const QString& fileName, QString* error);

    // The folder of screenshot files ("Korvel/Application/ScreenshotLocation",
    // the home folder's "Desktop/" until set).
    static QString screenShotLocation();

    // Writes the picture to its location as saveImage says, telling
    // nothing; the null error when there is no picture. A location in
    // folder, where one is given (the folder of the patient's repository
    // that the caller named the picture in and compared: the screenshot
    // dialog), is written through it.
    CaError storeInRepository(const krv::OpenedFolder* folder = nullptr) const;

private:
    bool hasImage() const { return m_image && !m_image->isNull(); }

    std::unique_ptr<QPixmap> m_image;
};

// Registers the screenshot item's factory in the data registry once (the
// library does so when it is loaded); returns 1.
KRV_GUI_EXPORT int createQtScreenShotDataFactory();
