#pragma once

#include "Data/ProcessData.h"

#include <QByteArray>
#include <QString>

// A result that stores the items it was computed from as member items, so
// that they come back as references to the places where the items are
// stored in full, and registers them again when it is loaded: as a
// segmentation does with its scan. Registered under "DerivedResult".
class DerivedResult : public ProcessData
{
public:
    explicit DerivedResult(const QString& id = QString());

    static _krv::StringMixer classId();
    _krv::StringMixer getClassId() const override;
    bool isA(const _krv::StringMixer& classId) const override;

    using ProcessData::registerData;

protected:
    using ProcessData::doLoad;
    using ProcessData::doSave;
    CaError doSave(DataTreeNode* node, QMap<QString, QString>& savedPaths) const override;
    CaError doLoad(DataTreeNode* node, QMap<QString, Data*>& loadedItems) override;
};

// An item with binary data of its own that counts how often it was asked to
// write it. Where it has a location under "bytes", it writes its bytes there
// through the transport, as a screenshot writes its picture. Registered
// under "BinaryItem".
class BinaryItem : public Data
{
public:
    explicit BinaryItem(const QString& id = QString());

    static _krv::StringMixer classId();
    _krv::StringMixer getClassId() const override;
    bool isA(const _krv::StringMixer& classId) const override;

    // As an image's new pixels: written at the next store.
    void setBytes(const QByteArray& bytes);
    CaError doBinSave(const krv::OpenedFolder* folder = nullptr) const override;
    static int binarySaves();

private:
    QByteArray m_bytes;
};
