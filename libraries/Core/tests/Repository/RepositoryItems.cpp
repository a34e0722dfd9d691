/*
 * Two data items for the repository tests: one whose references to other items have to survive a
 * save and a load, and one whose binary writes can be counted. Each has a factory whose
 * constructor registers it with the Data factory under its class id. Saving and loading a
 * DerivedResult meet in the numbered member names that carry its references.
 */
#include "RepositoryItems.h"

#include "Base/CaFactory.h"
#include "Base/URI.h"
#include "Data/DataTreeNode.h"
#include "IO/IOManager.h"

#include <sstream>

namespace {

// Shared by all BinaryItem instances and not reset here, so compare the count before and after the
// work under test.
int binarySaveCount = 0;

const QString sourceMember = QStringLiteral("m_source_%1");

class DerivedResultFactory : public CaFactory<Data>::Factory
{
public:
    DerivedResultFactory() { Data::getFactory().registerFactory(DerivedResult::classId(), this); }
    Data* createInstance() override { return new DerivedResult; }
};

class BinaryItemFactory : public CaFactory<Data>::Factory
{
public:
    BinaryItemFactory() { Data::getFactory().registerFactory(BinaryItem::classId(), this); }
    Data* createInstance() override { return new BinaryItem; }
};

int createDerivedResultFactory();
int createBinaryItemFactory();

KRV_FACTORY_REGISTRATION(DerivedResultFactory)
KRV_FACTORY_REGISTRATION(BinaryItemFactory)

} // namespace

DerivedResult::DerivedResult(const QString& id)
{
    setId(id);
}

_krv::StringMixer DerivedResult::classId()
{
    return "DerivedResult";
}

_krv::StringMixer DerivedResult::getClassId() const
{
    return classId();
}

bool DerivedResult::isA(const _krv::StringMixer& id) const
{
    return id == classId() || ProcessData::isA(id);
}

CaError DerivedResult::doSave(DataTreeNode* node, QMap<QString, QString>& savedPaths) const
{
    const CaError error = ProcessData::doSave(node, savedPaths);
    if (error != CaError::nullError)
        return error;
    for (int i = 0; i < getNumberOfRegisteredDataItems(); ++i)
        saveMember(sourceMember.arg(i), getRegisteredDataItem(static_cast<unsigned int>(i)), node, savedPaths);
    return CaError::nullError;
}

CaError DerivedResult::doLoad(DataTreeNode* node, QMap<QString, Data*>& loadedItems)
{
    CaError error = ProcessData::doLoad(node, loadedItems);
    if (error != CaError::nullError)
        return error;
    // No number of sources is stored: the first missing index ends the loop. With m_source_0 and
    // m_source_1 in the node, it loads two and stops at 2, so saving must number them from 0
    // without a gap.
    for (int i = 0; node->containsMemberNode(sourceMember.arg(i)); ++i) {
        // A failure comes back through error, so it is checked before source is registered.
        Data* source = loadFromNode(node->getMemberNode(sourceMember.arg(i)), loadedItems, error);
        if (error != CaError::nullError)
            return error;
        registerData(source);
    }
    return CaError::nullError;
}

BinaryItem::BinaryItem(const QString& id)
    : Data(id)
{
}

_krv::StringMixer BinaryItem::classId()
{
    return "BinaryItem";
}

_krv::StringMixer BinaryItem::getClassId() const
{
    return classId();
}

bool BinaryItem::isA(const _krv::StringMixer& id) const
{
    return id == classId() || Data::isA(id);
}

void BinaryItem::setBytes(const QByteArray& bytes)
{
    m_bytes = bytes;
    saveBinaryData(true);
}

CaError BinaryItem::doBinSave(const krv::OpenedFolder* folder) const
{
    // Counted before the location is known, so a call that writes nothing counts too.
    ++binarySaveCount;
    const krv::URI location = getUri(QStringLiteral("bytes"));
    if (!location.isValid())
        return CaError::nullError;
    // The string takes the array's full length, zero bytes included.
    std::ostringstream out(m_bytes.toStdString());
    return IOManager::storeStream(location, out, folder);
}

int BinaryItem::binarySaves()
{
    return binarySaveCount;
}
