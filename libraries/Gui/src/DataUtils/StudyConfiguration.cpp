/*
 * Holds the default institution for new studies and saves and loads it as an attribute of a tree
 * node, after the base class has handled its own part.
 */
#include "DataUtils/StudyConfiguration.h"

#include "Data/DataTreeNode.h"

namespace {

// Shared by doSave() and doLoad(); with another key, defaults saved earlier would load as an empty
// institution.
const QString institutionAttribute = QStringLiteral("Institution");

} // namespace

StudyConfiguration::StudyConfiguration()
    : Data(QString())
{
}

// The base is built with an empty id instead of being copied from other.
StudyConfiguration::StudyConfiguration(const StudyConfiguration& other)
    : Data(QString()), m_institution(other.m_institution)
{
}

// Unlike the copy constructor, this also assigns the Data part.
StudyConfiguration& StudyConfiguration::operator=(const StudyConfiguration& other) = default;

StudyConfiguration::~StudyConfiguration() = default;

_krv::StringMixer StudyConfiguration::classId()
{
    return "StudyConfiguration";
}

_krv::StringMixer StudyConfiguration::getClassId() const
{
    return classId();
}

bool StudyConfiguration::isA(const _krv::StringMixer& id) const
{
    return id == classId() || Data::isA(id);
}

CaError StudyConfiguration::doSave(DataTreeNode* node, QMap<QString, QString>& savedPaths) const
{
    Data::doSave(node, savedPaths);
    node->writeAttribute(institutionAttribute, m_institution);
    return CaError::nullError;
}

CaError StudyConfiguration::doLoad(DataTreeNode* node, QMap<QString, Data*>& loadedItems)
{
    Data::doLoad(node, loadedItems);
    m_institution = node->getAttribute(institutionAttribute).toStdString();
    return CaError::nullError;
}
