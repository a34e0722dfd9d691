#pragma once

#include "Base/URI.h"
#include "ImageLib/Image.h"

#include <QString>

// How the volume loading widget names and reads the files it lists: a file
// whose name ends in ".nii" (in any case) is a NIfTI volume, every other
// file a DICOM one.
class VolumeFileReader
{
public:
    VolumeFileReader() = delete;

    static bool isNifti(const QString& path);
    // The URI of the file through its codec, built from its parts so that
    // any character of the path survives.
    static krv::URI uriOf(const QString& path);
    // The decoded volume; null, after logging, when no decoder of its codec
    // is installed or decoding fails. A text for the user then tells why.
    static krv::ImagePtr decode(const QString& path, QString* reason = nullptr);
};
