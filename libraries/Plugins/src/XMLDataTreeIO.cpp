#include "XMLDataTreeIO.h"

#include "Base/CaFactory.h"
#include "Base/URI.h"
#include "Data/DataTreeNode.h"
#include "Data/MetaInformation.h"
#include "FileReplacement.h"
#include "HeadComment.h"
#include "IO/IOManager.h"
#include "IO/PlainFileName.h"

#include <QDir>
#include <QFile>
#include <QTextStream>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <cerrno>
#include <cstring>
#include <iostream>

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
    explicit TreeBuilder(DataTreeNode* root)
        : m_nodes{root}
    {
    }

    // The refusal of a node that could not be inserted, else the null error.
    CaError take(const QXmlStreamReader& reader)
    {
        switch (reader.tokenType()) {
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
        const QXmlStreamAttributes attributes = reader.attributes();
        const QString id = attributes.value(idName).toString();
        CaError refusal;
        DataTreeNode* node = reader.name() == childTag ? m_nodes.back()->insertChildNode(id, refusal)
                                                       : m_nodes.back()->insertMemberNode(id, refusal);
        if (!node)
            return refusal;
        if (attributes.hasAttribute(referenceName))
            node->setToReference(attributes.value(referenceName).toString());
        else
            node->setClassId(attributes.value(classNameKey).toString());
        m_nodes.push_back(node);
        return CaError::nullError;
    }

    std::vector<DataTreeNode*> m_nodes;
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

// The file of a new tree named name in directory, creating the directory.
krv::URI newFileIn(const krv::URI& directory, const QString& name, const std::string& operation,
                   CaError& error)
{
    error = CaError::nullError;
    if (!krv::isPlainFileName(name)) {
        error = CaError(DataTreeIO::uriNotValidError,
                        operation + "the name '" + name.toStdString()
                            + "' must not contain path separators or be '..'.\n");
        return krv::URI();
    }
    const QString path = directory.path(QUrl::FullyDecoded);
    if (!QDir().mkpath(path)) {
        const int number = errno;
        error = CaError(DataTreeIO::ioError, operation + directory.toString().toLocal8Bit().toStdString()
                                                 + " not accessible. Reason: " + std::strerror(number)
                                                 + "\n");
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
    // A file that cannot be opened reads as an empty document.
    QXmlStreamReader reader;
    if (device->open(QIODevice::ReadOnly))
        reader.setDevice(device.get());
    TreeBuilder builder(root);
    while (!reader.atEnd()) {
        reader.readNext();
        const CaError refusal = builder.take(reader);
        // Only a reference node refuses, when its element holds nodes: the
        // file is not a data tree that this codec wrote.
        if (refusal != CaError::nullError)
            return CaError(parseError, refusal);
    }
    if (reader.hasError()) {
        std::cout << "error: " << reader.errorString().toLocal8Bit().constData() << std::endl;
        return CaError(ioError);
    }
    return CaError::nullError;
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

    const std::string path = file->fileName().toStdString();
    FileReplacement target(file->fileName());
    if (!target.open())
        return CaError(ioError, "Cannot write " + path + ": " + target.errorString().toStdString());
    QXmlStreamWriter writer(&target.device());
    writer.setAutoFormatting(true);
    writer.writeStartDocument();
    writer.writeComment(krv::headComment::text(meta));
    recWrite(writer, *root);
    writer.writeEndDocument();
    if (writer.hasError()) {
        return CaError(ioError, "Writing " + path
                                    + " failed: a text holds characters that XML cannot carry, or the"
                                      " device refused the data. The previous file is unchanged.");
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
    // A file that cannot be opened has no head to read.
    if (!device->open(QIODevice::ReadOnly))
        return CaError(parseError);
    QTextStream in(device.get());
    QStringList lines;
    if (!krv::headComment::readLines(in, lines) || !krv::headComment::parse(lines, meta))
        return CaError(parseError);
    return CaError::nullError;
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
