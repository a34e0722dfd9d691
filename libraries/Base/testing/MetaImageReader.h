#pragma once

#include <QString>

#include <map>
#include <string>

namespace krv::test {

// A MetaImage file as read by a reader written from the format's
// description, independent of the writer: "Key = Value" lines up to
// ElementDataFile, which for LOCAL means the voxels follow directly.
struct MetaImageFile
{
    std::map<std::string, std::string> fields;
    std::string data;
    // True when the header ended with "ElementDataFile = LOCAL".
    bool complete = false;
};

// An unreadable file or a damaged header gives what was read up to there.
MetaImageFile readMetaImage(const QString& path);

} // namespace krv::test
