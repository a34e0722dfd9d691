/*
 * Makes the thumbnails of volume files for the icon cache of the base class. createIcon() decodes
 * the whole file, converts it to 8-bit grey and passes the start of the buffer to Qt as a picture
 * file built in memory.
 */
#include "DataLoadingWidgets/QtImage3DDataModel.h"

#include "Base/LogLine.h"
#include "DataLoadingWidgets/VolumeFileReader.h"

#include <QByteArray>
#include <QPixmap>

QtImage3DDataModel::QtImage3DDataModel(QObject* parent)
    : QtIconPathModel(parent)
{
}

QtImage3DDataModel::~QtImage3DDataModel() = default;

QIcon QtImage3DDataModel::createIcon(const QString& path)
{
    const krv::ImagePtr volume = VolumeFileReader::decode(path);
    if (!volume)
        return QIcon();
    const krv::ImagePtr grey = volume->convertTo(krv::ImageBase::UInt8);
    if (!grey) {
        KRV_ERROR << "Error converting image.";
        return QIcon();
    }

    // The first slice as a binary grey map, which the toolkit reads without
    // dithering.
    const int width = grey->getWidth();
    const int height = grey->getHeight();
    const qint64 sliceBytes = qint64(width) * height;
    QPixmap thumbnail;
    // Keeps the append below from reading past the voxel buffer; if the buffer is too short, the
    // thumbnail stays null and is reported.
    if (sliceBytes <= grey->getSizeInBytes()) {
        // A 512 x 256 slice gets the header "P5\n512 256\n255\n" followed by 131072 bytes, one per
        // pixel.
        QByteArray map = "P5\n" + QByteArray::number(width) + ' ' + QByteArray::number(height) + "\n255\n";
        map.append(static_cast<const char*>(grey->getData()), static_cast<int>(sliceBytes));
        thumbnail.loadFromData(map, "PGM", Qt::AvoidDither);
    }
    if (thumbnail.isNull()) {
        KRV_ERROR << "Cannot load dicom file: " << path << ".";
        return QIcon();
    }
    return QIcon(thumbnail);
}
