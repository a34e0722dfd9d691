#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <functional>

class QDomDocument;

namespace krv {
class OpenFolder;
}

namespace krv::oct {

// The XML file of a device export, read as outside input: the user picks it,
// or the batch import finds it in a folder tree. Only a regular file is read
// (a link only when what it leads to is one), never one larger than
// maximumSize, and opening it never waits: a named pipe or a device under an
// export's name is refused before anything is read from it. Running out of
// memory while the file is read or parsed fails that file, not the program.
// What is parsed is judged by its markup first: a shape that no export has
// and that would overflow the stack or take the parser minutes and
// gigabytes is refused before anything is built from it.
class ExportXmlFile
{
public:
    // A device writes some 5.5 KB of XML per image and 60 bytes more per
    // A-scan of a B-scan, for its segmentation lines: 1.8 MB for a volume of
    // 49 B-scans of 512 A-scans, 13 MB for one of 193 B-scans of 1024.
    // 32 MiB leave room for an export of several volumes. Parsed, an export
    // that large takes about 1.5 s and 200 MB; the limits below hold any
    // other file to half as much again at most.
    static constexpr qint64 maximumSize = qint64(32) << 20;
    // The parser takes a few call frames per level of nesting: some ten
    // thousand levels overflow a thread's stack. An export nests about ten
    // levels deep; a repository's data tree files are held to the same depth.
    static constexpr int maximumDepth = 256;
    // The parser takes a few microseconds and 250 to 800 bytes for each node
    // it makes: element, attribute, text, comment, processing instruction,
    // section of character data, reference to an entity. A B-scan of a
    // device's export makes some 180, and with the segmentation lines of 512
    // A-scans its XML takes some 36 KB: an export as large as the size limit
    // then holds about 930 B-scans and 167,000 nodes. Narrower B-scans fit
    // more B-scans into the size: 1,100 of them fit the node limit. Images
    // without segmentation lines make some 70 nodes each: 2,800 of them fit.
    static constexpr int maximumNodes = 200000;
    // The elements of an export carry two attributes at most; the parser
    // compares each attribute of an element with all the others.
    static constexpr int maximumAttributes = 64;
    // The longest values of an export are the segmentation lines of a
    // B-scan, some 8 characters per A-scan: about 12,000 for 1536 A-scans.
    // A text, comment or attribute value beyond this is no export's.
    static constexpr int maximumValueLength = 65536;
    // The longest names of an export have 28 characters
    // ("OphthalmicAcquisitionContext"). The parser keeps several copies of
    // every name: elements named by 160 characters cost it four times as
    // much as elements of short names.
    static constexpr int maximumNameLength = 64;

    ExportXmlFile() = delete;

    // The whole file into bytes. Empty when it was read; otherwise why not,
    // as a clause that follows "cannot be read: " ("it is not a regular
    // file"), and bytes is empty.
    static QString readBytes(const QString& path, QByteArray& bytes);
    // The same, with beforeOpen called between the judgement of the path and
    // the opening of the file: the tests put another file in its place
    // there, as another process could at any time.
    static QString readBytes(const QString& path, QByteArray& bytes, const std::function<void()>& beforeOpen);

    // The same of the file name of a folder that the caller opened (an
    // export's folder, reached through krv::FolderWalk): opened from the
    // folder's descriptor, never through a link ("it is a symbolic link,
    // which is not followed"), and judged on the descriptor it is read from.
    static QString readBytes(const krv::OpenFolder& folder, const QString& name, QByteArray& bytes);

    // readBytes, then the bytes parsed as the decoder parses them
    // (OCTDecoderHeidelbergXML::parseDocument). Empty when both succeeded,
    // else why not, as readBytes says it.
    static QString readDocument(const QString& path, QDomDocument& document);
    static QString readDocument(const krv::OpenFolder& folder, const QString& name, QDomDocument& document);

    // Why the parser must not be given text, an export XML as it decodes
    // it, as a clause like readBytes's ("its elements are nested more than
    // 256 levels deep (line 257)"); empty when it may. A document type is
    // refused too: the entities it declares could open elements no scan of
    // the text can count.
    static QString structureProblem(const QString& text);

    // The clause of readBytes as a sentence of its own: "It is ...".
    static QString sentence(const QString& clause);
};

} // namespace krv::oct
