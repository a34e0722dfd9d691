#pragma once

#include "Data/ProcessData.h"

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
// write it. Registered under "BinaryItem".
class BinaryItem : public Data
{
public:
    explicit BinaryItem(const QString& id = QString());

    static _krv::StringMixer classId();
    _krv::StringMixer getClassId() const override;
    bool isA(const _krv::StringMixer& classId) const override;

    CaError doBinSave() const override;
    static int binarySaves();
};
