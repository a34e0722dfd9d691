#pragma once

#include "Data/Configuration.h"
#include "Data/DataPointer.h"
#include "IO/DataIOManager.h"

#include <QFile>
#include <QString>

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace krv::test {

// Changes the text of a stored file.
using FileEdit = std::function<void(QString& text)>;

// Stores item as the only child of a configuration in the configuration
// repository, lets edit change the file, and loads it again into
// loadedItem (null when the load gave no single child).
inline CaError storeAndLoad(Data* item, DataPointer<Data>& loadedItem, const FileEdit& edit = FileEdit())
{
    DataPointer<Configuration> configuration(new Configuration);
    configuration->addChild(item, true);
    const CaError stored = DataIOManager::storeConfiguration("Items", configuration);
    EXPECT_EQ(stored, CaError::nullError) << stored;
    if (edit) {
        QFile file(configuration->location().path());
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        QString text = QString::fromUtf8(file.readAll());
        file.close();
        edit(text);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text.toUtf8());
    }
    DataPointer<Configuration> loaded;
    const CaError error = DataIOManager::loadConfiguration("Items", loaded);
    const std::vector<Data*> children = loaded->getAllChildren();
    loadedItem = children.size() == 1 ? children.front() : nullptr;
    return error;
}

// The stored form of an attribute of that name and text.
inline QString storedAttribute(const QString& name, const QString& text)
{
    return QStringLiteral("<Attribute id=\"%1\">%2</Attribute>").arg(name, text);
}

// An edit that sets the stored attribute from one text to another.
inline FileEdit replacingAttribute(const QString& name, const QString& from, const QString& to)
{
    return [=](QString& text) { text.replace(storedAttribute(name, from), storedAttribute(name, to)); };
}

// The item as stored and read back; a failed load fails the test.
template <class Item>
DataPointer<Item> reloaded(Item* item, const FileEdit& edit = FileEdit())
{
    DataPointer<Data> loaded;
    const CaError error = storeAndLoad(item, loaded, edit);
    EXPECT_EQ(error, CaError::nullError) << error;
    return DataPointer<Item>(loaded);
}

} // namespace krv::test
