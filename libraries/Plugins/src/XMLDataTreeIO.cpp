#include "XMLDataTreeIO.h"

#include "Base/CaFactory.h"
#include "Base/URI.h"
#include "Data/DataTree.h"
#include "Data/DataTreeNode.h"
#include "Data/MetaInformation.h"
#include "FileReplacement.h"
#include "HeadComment.h"
#include "IO/FolderPath.h"
#include "IO/IOManager.h"
#include "IO/PlainFileName.h"
#include "TreeFileEnd.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTextStream>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iostream>
#include <utility>
#include <vector>

namespace {

class XMLDataTreeIOFactory : public CaFactory<DataTreeIO>::Factory
{
public:
    XMLDataTreeIOFactory() { DataTreeIO::getFactory().registerFactory("xml", this); }
    DataTreeIO* createInstance() override { return new XMLDataTreeIO; }
};

const QLatin1String attributeTag("Attribute");
const QLatin1String childTag("Child");
const QLatin1String memberTag("Member");
const QLatin1String idName("id");
const QLatin1String classNameKey("class");
const QLatin1String referenceName("ref");

std::string textOf(const krv::URI& uri)
{
    return uri.toString().toStdString();
}

// The file device of a location, opened by the caller.
CaError fileDevice(const krv::URI& uri, std::unique_ptr<QIODevice>& device)
{
    if (!uri.isValid())
        return CaError(DataTreeIO::uriNotValidError);
    QIODevice* made = nullptr;
    const CaError error = IOManager::getIODevice(uri, &made);
    device.reset(made);
    if (error != CaError::nullError)
        return CaError(DataTreeIO::ioError, error);
    // Only file locations have a device.
    if (!device)
        return CaError(DataTreeIO::ioError, "No file for the location " + textOf(uri));
    return CaError::nullError;
}

// Fills a data tree from the tokens of an XML reader: Child and Member
// elements become nodes below the innermost open one, Attribute elements its
// attributes, with all character data between their tags as value; anything
// else is passed over.
class TreeBuilder
{
public:
    // fileSize: the size of the document in bytes, when known.
    TreeBuilder(DataTreeNode* root, qint64 fileSize)
        : m_nodes{root}
        , m_pathBudget(pathBudgetBase + pathBudgetPerByte * std::max<qint64>(fileSize, 0))
    {
    }

    // Why the token cannot be part of a data tree, else the null error.
    CaError take(const QXmlStreamReader& reader)
    {
        switch (reader.tokenType()) {
        case QXmlStreamReader::DTD:
            // The reader would expand the entities it declares without
            // bound, and a tree file never has one.
            return CaError(DataTreeIO::parseError,
                           "The file declares a document type; tree files have none.");
        case QXmlStreamReader::EntityReference:
            return CaError(DataTreeIO::parseError, "The file refers to the entity '"
                                                       + reader.name().toString().toStdString()
                                                       + "', which tree files do not use.");
        case QXmlStreamReader::StartElement:
            if (isNodeElement(reader.name()))
                return startNode(reader);
            if (reader.name() == attributeTag) {
                m_attributeId = reader.attributes().value(idName).toString();
                m_text.clear();
            }
            break;
        case QXmlStreamReader::EndElement:
            if (isNodeElement(reader.name()) && m_nodes.size() > 1)
                m_nodes.pop_back();
            else if (reader.name() == attributeTag)
                m_nodes.back()->insertAttribute(m_attributeId, m_text);
            break;
        case QXmlStreamReader::Characters:
            m_text += reader.text();
            break;
        default:
            break;
        }
        return CaError::nullError;
    }

private:
    static bool isNodeElement(const QStringRef& name) { return name == childTag || name == memberTag; }

    CaError startNode(const QXmlStreamReader& reader)
    {
        // The stack holds the root too: its size is the depth of the new node.
        if (m_nodes.size() > static_cast<std::size_t>(DataTreeNode::MAXIMUM_DEPTH)) {
            return CaError(DataTreeIO::parseError,
                           "The nodes of the file are nested more than "
                               + std::to_string(DataTreeNode::MAXIMUM_DEPTH) + " levels deep (line "
                               + std::to_string(reader.lineNumber()) + ").");
        }
        const QXmlStreamAttributes attributes = reader.attributes();
        const QString id = attributes.value(idName).toString();
        CaError refusal;
        DataTreeNode* node = reader.name() == childTag ? m_nodes.back()->insertChildNode(id, refusal)
                                                       : m_nodes.back()->insertMemberNode(id, refusal);
        // Only a reference node refuses, when its element holds nodes: the
        // file is not a data tree that this codec wrote.
        if (!node)
            return CaError(DataTreeIO::parseError, refusal);
        if (attributes.hasAttribute(referenceName))
            node->setToReference(attributes.value(referenceName).toString());
        else
            node->setClassId(attributes.value(classNameKey).toString());
        m_nodes.push_back(node);
        // Every node keeps its whole path: long ids high up in a small file
        // would otherwise make gigabytes of paths.
        m_pathBudget -= node->getPath().size();
        if (m_pathBudget < 0) {
            return CaError(DataTreeIO::parseError, "The paths of the file's nodes are far longer than its size"
                                                   " allows for a data tree (line "
                                                       + std::to_string(reader.lineNumber()) + ").");
        }
        return CaError::nullError;
    }

    // Characters of node paths allowed in a file: a node of a stored item
    // carries its id twice and its base attributes, so even deep trees of
    // long ids stay far below this.
    static constexpr qint64 pathBudgetBase = 1 << 20;
    static constexpr qint64 pathBudgetPerByte = 64;

    std::vector<DataTreeNode*> m_nodes;
    qint64 m_pathBudget;
    QString m_attributeId;
    QString m_text;
};

// How many elements the content of a node writes at its own level.
std::size_t elementCount(const DataTreeNode& node)
{
    std::vector<QString> ids;
    node.getAttributesIds(ids);
    node.getChildrenIds(ids);
    node.getMembersIds(ids);
    return ids.size();
}

// Whether the tree has nodes further below the root than a reader accepts.
bool isTooDeep(const DataTreeNode& root)
{
    std::vector<std::pair<const DataTreeNode*, int>> pending{{&root, 0}};
    while (!pending.empty()) {
        const auto [node, depth] = pending.back();
        pending.pop_back();
        if (depth > DataTreeNode::MAXIMUM_DEPTH)
            return true;
        for (const DataTreeNode* child : node->getChildren())
            pending.emplace_back(child, depth + 1);
        for (const DataTreeNode* member : node->getMemberNodes())
            pending.emplace_back(member, depth + 1);
    }
    return false;
}

// Where a file that is a symbolic link would really be written, when that
// lies outside the directory that holds the link, else an empty text. The
// replacement writes through links; a link in a repository that leads
// elsewhere (a copied or restored folder) must not make a store overwrite a
// file that is not the repository's.
QString targetOutside(const QString& path)
{
    const QFileInfo file(path);
    if (!file.isSymLink())
        return QString();
    const QString directory = file.absoluteDir().canonicalPath();
    QFileInfo target(file);
    // The system gives up on longer chains as well.
    constexpr int maximumLinks = 40;
    for (int links = 0; target.isSymLink(); ++links) {
        if (links == maximumLinks)
            return target.absoluteFilePath();
        target.setFile(target.symLinkTarget());
    }
    const QString targetDirectory = target.absoluteDir().canonicalPath();
    if (directory.isEmpty() || targetDirectory.isEmpty())
        return target.absoluteFilePath();
    const QString inside = directory.endsWith(QLatin1Char('/')) ? directory : directory + QLatin1Char('/');
    const QString resolved = QDir(targetDirectory).filePath(target.fileName());
    return resolved.startsWith(inside) ? QString() : resolved;
}

// A reader turns a carriage return in character data into a line feed, as
// XML handles line ends: it is written as a character reference instead.
void writeValue(QXmlStreamWriter& writer, const QString& value)
{
    const QStringList pieces = value.split(QLatin1Char('\r'));
    for (int i = 0; i < pieces.size(); ++i) {
        if (i > 0)
            writer.writeEntityReference(QStringLiteral("#13"));
        writer.writeCharacters(pieces.at(i));
    }
}

// Why a document whose end is missing cannot be read, for the whole
// reading and the head reading alike.
const char* const cutShortWords = "It was cut short: its end is missing, as when a disk was full or a program ended "
                                  "while writing it.";

// Reads the whole document that the open device holds, from where it
// stands, into root.
CaError readTree(QIODevice& device, DataTreeNode* root)
{
    if (device.size() > DataTreeIO::MAXIMUM_FILE_SIZE) {
        return CaError(DataTreeIO::parseError, "The file holds " + std::to_string(device.size())
                                                   + " bytes, more than a tree file may hold ("
                                                   + std::to_string(DataTreeIO::MAXIMUM_FILE_SIZE)
                                                   + "); it was not read.");
    }
    QXmlStreamReader reader(&device);
    TreeBuilder builder(root, device.size());
    while (!reader.atEnd()) {
        reader.readNext();
        const CaError refusal = builder.take(reader);
        if (refusal != CaError::nullError)
            return refusal;
    }
    if (!reader.hasError())
        return CaError::nullError;
    std::cout << "error: " << reader.errorString().toLocal8Bit().constData() << std::endl;
    if (reader.error() == QXmlStreamReader::PrematureEndOfDocumentError)
        return CaError(DataTreeIO::ioError, cutShortWords);
    QString problem = reader.errorString();
    if (problem.endsWith(QLatin1Char('.')))
        problem.chop(1);
    return CaError(DataTreeIO::ioError, QStringLiteral("It is no well-formed XML: %1 (line %2).")
                                            .arg(problem)
                                            .arg(reader.lineNumber())
                                            .toStdString());
}

// Why the whole document that the open device holds cannot be read, read
// from its start; none where it can, or where it cannot be read again.
CaError wholeReadingOf(QIODevice& device)
{
    if (device.isSequential() || !device.seek(0))
        return CaError::nullError;
    DataTree whole;
    return readTree(device, whole.getRootNode());
}

// The file of a new tree named name in directory, creating the directory.
krv::URI newFileIn(const krv::URI& directory, const QString& name, const std::string& operation,
                   CaError& error)
{
    error = CaError::nullError;
    if (!krv::isPlainFileName(name)) {
        error = CaError(DataTreeIO::uriNotValidError,
                        operation + "the name '" + name.toStdString()
                            + "' must not contain path separators or control characters, or be '..'.\n");
        return krv::URI();
    }
    const QString path = directory.path(QUrl::FullyDecoded);
    QString reason;
    if (!krv::makePrivateFolderPath(path, &reason)) {
        error = CaError(DataTreeIO::ioError, operation + directory.toString().toLocal8Bit().toStdString()
                                                 + " not accessible. Reason: " + reason.toStdString() + "\n");
        return krv::URI();
    }
    return krv::URI::createFileURI(QStringLiteral("xml"), QDir(path).filePath(name + QLatin1String(".xml")));
}

} // namespace

XMLDataTreeIO::~XMLDataTreeIO() = default;

CaError XMLDataTreeIO::read(DataTreeNode* root)
{
    std::unique_ptr<QIODevice> device;
    const CaError deviceError = fileDevice(getUri(), device);
    if (deviceError != CaError::nullError)
        return deviceError;
    // Read as an empty document, a file that cannot be opened (its folder
    // gone, another member's private file) would be told as damaged.
    if (!device->open(QIODevice::ReadOnly))
        return CaError(ioError, "It could not be opened: " + device->errorString().toStdString());
    return readTree(*device, root);
}

CaError XMLDataTreeIO::write(DataTreeNode* root, MetaInformation& meta)
{
    std::unique_ptr<QIODevice> device;
    const CaError deviceError = fileDevice(getUri(), device);
    if (deviceError != CaError::nullError)
        return deviceError;
    const auto* file = qobject_cast<QFile*>(device.get());
    if (!file)
        return CaError(ioError, "No file for the location " + textOf(getUri()));
    // The root has no element of its own: anything but one element below it
    // gives a document that cannot be read back.
    const std::size_t elements = elementCount(*root);
    if (elements != 1) {
        return CaError(ioError, "A tree file holds exactly one element below the root; this tree has "
                                    + std::to_string(elements) + ". Nothing was written.");
    }

    if (isTooDeep(*root)) {
        return CaError(ioError, "The tree is nested more than " + std::to_string(DataTreeNode::MAXIMUM_DEPTH)
                                    + " levels deep and could not be read back. Nothing was written.");
    }

    // Where the file is reached through an opened folder's descriptor, the
    // messages name it as the user knows it.
    const std::string path = shownUri() == getUri() ? file->fileName().toStdString()
                                                    : shownUri().path(QUrl::FullyDecoded).toStdString();
    const QString outside = targetOutside(file->fileName());
    if (!outside.isEmpty()) {
        return CaError(ioError, path + " is a link to " + outside.toStdString()
                                    + ", which lies outside its directory. Nothing was written.");
    }
    FileReplacement target(file->fileName());
    if (!target.open()) {
        // The new file is made beside the old one first: a folder that
        // takes no new file is what cannot be written, whatever the file.
        if (target.folderRefused()) {
            const std::string folder = QFileInfo(QString::fromStdString(path)).absolutePath().toStdString();
            return CaError(ioError, "The folder " + folder + " cannot be written: "
                                        + target.errorString().toStdString() + ". Nothing was written to " + path
                                        + ".");
        }
        return CaError(ioError, "Cannot write " + path + ": " + target.errorString().toStdString());
    }
    QXmlStreamWriter writer(&target.device());
    writer.setAutoFormatting(true);
    writer.writeStartDocument();
    writer.writeComment(krv::headComment::text(meta));
    recWrite(writer, *root);
    writer.writeEndDocument();
    if (writer.hasError()) {
        // The writer does not tell why: either the device refused the
        // output, and says why itself, or a text could not be written.
        const QString refusal = target.outputRefusal();
        const std::string reason = refusal.isEmpty()
                                       ? std::string("a text holds characters that XML cannot carry")
                                       : refusal.toStdString();
        return CaError(ioError,
                       "Writing " + path + " failed: " + reason + ". The previous file is unchanged.");
    }
    if (!target.commit()) {
        return CaError(ioError, "Writing " + path + " failed: " + target.errorString().toStdString()
                                    + ". The previous file is unchanged.");
    }
    return CaError::nullError;
}

void XMLDataTreeIO::recWrite(QXmlStreamWriter& writer, const DataTreeNode& node)
{
    std::vector<QString> ids;
    node.getAttributesIds(ids);
    for (const QString& id : ids) {
        writer.writeStartElement(attributeTag);
        writer.writeAttribute(idName, id);
        writeValue(writer, node.getAttribute(id));
        writer.writeEndElement();
    }

    using IdsOf = void (DataTreeNode::*)(std::vector<QString>&) const;
    using NodeOf = DataTreeNode* (DataTreeNode::*)(const QString&) const;
    const auto writeNodes = [&writer, &node](const QString& tag, IdsOf idsOf, NodeOf nodeOf) {
        std::vector<QString> nodeIds;
        (node.*idsOf)(nodeIds);
        for (const QString& id : nodeIds) {
            const DataTreeNode* sub = (node.*nodeOf)(id);
            writer.writeStartElement(tag);
            writer.writeAttribute(idName, id);
            if (sub->isReference()) {
                writer.writeAttribute(referenceName, sub->getReferencePath());
            } else {
                writer.writeAttribute(classNameKey, sub->getClassId());
                recWrite(writer, *sub);
            }
            writer.writeEndElement();
        }
    };
    writeNodes(childTag, &DataTreeNode::getChildrenIds, &DataTreeNode::getChildNode);
    writeNodes(memberTag, &DataTreeNode::getMembersIds, &DataTreeNode::getMemberNode);
}

CaError XMLDataTreeIO::list(const krv::URI& directory, std::vector<krv::URI>& files) const
{
    std::vector<krv::URI> entries;
    const CaError error = IOManager::list(directory, entries);
    if (error != CaError::nullError)
        return CaError(uriNotValidError, error);
    for (const krv::URI& entry : entries) {
        if (!entry.path(QUrl::FullyDecoded).endsWith(QLatin1String(".xml")))
            continue;
        krv::URI file(entry);
        file.setCodec(QStringLiteral("xml"));
        files.push_back(file);
    }
    return CaError::nullError;
}

CaError XMLDataTreeIO::loadPatientMetaInfo(const krv::URI& file, MetaInformation& meta)
{
    std::unique_ptr<QIODevice> device;
    const CaError deviceError = fileDevice(file, device);
    if (deviceError != CaError::nullError)
        return deviceError;
    // A file that cannot be opened has no head to read. Either is told to
    // the user (the patient table's row of the file), in plain words.
    if (!device->open(QIODevice::ReadOnly))
        return CaError(parseError, "It could not be opened: " + device->errorString().toStdString());
    QTextStream in(device.get());
    QStringList lines;
    QString rest;
    MetaInformation head;
    const bool headRead = krv::headComment::readLines(in, lines, &rest) && krv::headComment::parse(lines, head);
    if (headRead) {
        meta = head;
        // The head outlives most cuts; only the end tells that the patient
        // below it is not whole.
        if (krv::treeFileEnd::endsAsWritten(in, rest, *device))
            return CaError::nullError;
    }
    // An end that this program does not write (a comment after the root,
    // an indented end tag, many blanks) may close a whole document all the
    // same, and a file without a head may be damaged or no patient file at
    // all: reading the whole document tells, in the words in which opening
    // the patient tells why it cannot be read.
    const CaError whole = wholeReadingOf(*device);
    if (whole != CaError::nullError)
        return whole.getId() == parseError ? whole : CaError(parseError, whole);
    if (headRead)
        return CaError::nullError;
    return CaError(parseError, "It does not begin with the head that names the patient, as every patient file that "
                               "this program writes does: it is damaged, or no patient file.");
}

krv::URI XMLDataTreeIO::_createPatientUri(const krv::URI& directory, const QString& name,
                                          CaError& error) const
{
    return newFileIn(directory, name, "XMLDataTreeIO::_createPatientUri(): ", error);
}

krv::URI XMLDataTreeIO::_createConfigurationUri(const krv::URI& directory, const QString& name,
                                                CaError& error) const
{
    return newFileIn(directory, name, "XMLDataTreeIO::_createConfigurationUri(): ", error);
}

KRV_FACTORY_REGISTRATION(XMLDataTreeIOFactory)
