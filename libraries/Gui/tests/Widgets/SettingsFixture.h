#pragma once

#include "Base/Settings.h"

#include <QBitArray>
#include <QColor>
#include <QRect>
#include <QSettings>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>

#include <gtest/gtest.h>

#include <memory>

namespace krv::test {

// A settings file of its own with a few keys in nested groups.
class SettingsFile : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        fill();
    }

    // Writes the keys into the file again.
    void fill() const
    {
        QSettings settings(path(), QSettings::IniFormat);
        settings.setValue("Korvel/Application/QtQuadView/ButtonColor", QColor(10, 20, 30));
        settings.setValue("Korvel/Application/QtQuadView/Layout", 2);
        settings.setValue("Korvel/Application/ScreenshotLocation", "/tmp/shots");
        settings.setValue("Korvel/Gui/Frame", QRect(1, 2, 3, 4));
        settings.setValue("Korvel/Gui/Position", QVariant::fromValue(Vector3d(1.5, -2, 3.25)));
        settings.setValue("Navigation/Port", 2222);
        settings.setValue("Flags", QBitArray(3));
    }

    QString path() const { return m_dir.filePath("settings.ini"); }
    // A new store over the file, for the caller to own or hand over.
    QSettings* open() const { return new QSettings(path(), QSettings::IniFormat); }
    // What the file holds now, read by a store of its own.
    QVariant stored(const QString& key) const { return QSettings(path(), QSettings::IniFormat).value(key); }

    static const QStringList& allItems()
    {
        static const QStringList items = {"Korvel/",
                                          "Korvel/Application/",
                                          "Korvel/Application/QtQuadView/",
                                          "Korvel/Application/QtQuadView/ButtonColor",
                                          "Korvel/Application/QtQuadView/Layout",
                                          "Korvel/Application/ScreenshotLocation",
                                          "Korvel/Gui/",
                                          "Korvel/Gui/Frame",
                                          "Korvel/Gui/Position",
                                          "Navigation/",
                                          "Navigation/Port",
                                          "Flags"};
        return items;
    }

private:
    QTemporaryDir m_dir;
};

// The complete keys of the tree's items from top to bottom; groups end
// with "/".
inline QStringList itemKeys(const QTreeWidget& tree)
{
    QStringList keys;
    for (QTreeWidgetItemIterator it(const_cast<QTreeWidget*>(&tree)); *it; ++it) {
        QString key = (*it)->text(0);
        for (const QTreeWidgetItem* group = (*it)->parent(); group; group = group->parent())
            key = group->text(0) + "/" + key;
        keys << key + ((*it)->childCount() > 0 ? "/" : "");
    }
    return keys;
}

// The item of a complete key as itemKeys gives it, or null.
inline QTreeWidgetItem* itemOf(const QTreeWidget& tree, const QString& key)
{
    const int index = itemKeys(tree).indexOf(key);
    if (index < 0)
        return nullptr;
    QTreeWidgetItemIterator it(const_cast<QTreeWidget*>(&tree));
    for (int i = 0; i < index; ++i)
        ++it;
    return *it;
}

} // namespace krv::test
