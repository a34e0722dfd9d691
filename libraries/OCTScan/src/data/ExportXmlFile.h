#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <functional>

class QDomDocument;

namespace krv::oct {

// The XML file of a device export, read as outside input: the user picks it,
// or the batch import finds it in a folder tree. Only a regular file is read
// (a link only when what it leads to is one), never one larger than
// maximumSize, and opening it never waits: a named pipe or a device under an
// export's name is refused before anything is read from it. Running out of
// memory while the file is read or parsed fails that file, not the program.
class ExportXmlFile
{
public:
    // The devices write about 9 KB of XML per image: a few megabytes for an
    // export of several volumes. 32 MiB leave room for many series.
    static constexpr qint64 maximumSize = qint64(32) << 20;

    ExportXmlFile() = delete;

    // The whole file into bytes. Empty when it was read; otherwise why not,
    // as a clause that follows "cannot be read: " ("it is not a regular
    // file"), and bytes is empty.
    static QString readBytes(const QString& path, QByteArray& bytes);
    // The same, with beforeOpen called between the judgement of the path and
    // the opening of the file: the tests put another file in its place
    // there, as another process could at any time.
    static QString readBytes(const QString& path, QByteArray& bytes, const std::function<void()>& beforeOpen);

    // readBytes, then the bytes parsed as the decoder parses them
    // (OCTDecoderHeidelbergXML::parseDocument). Empty when both succeeded,
    // else why not, as readBytes says it.
    static QString readDocument(const QString& path, QDomDocument& document);

    // The clause of readBytes as a sentence of its own: "It is ...".
    static QString sentence(const QString& clause);
};

} // namespace krv::oct
