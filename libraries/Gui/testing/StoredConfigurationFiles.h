#pragma once

#include "GuiTestSession.h"

#include <QFile>
#include <QString>

#include <gtest/gtest.h>

namespace krv::test {

// The file of a configuration stored under name in the test repository.
inline QString configurationFile(const QString& name)
{
    return GuiTestSession::configurationRepository() + "/" + name + ".xml";
}

inline QString fileText(const QString& path)
{
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    return QString::fromUtf8(file.readAll());
}

// Replaces the file's content, as a hand edit or damage would.
inline void writeFileText(const QString& path, const QString& text)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    file.write(text.toUtf8());
}

// One attribute as the XML codec writes it.
inline QString xmlAttribute(const QString& id, const QString& value)
{
    return QStringLiteral("<Attribute id=\"%1\">%2</Attribute>").arg(id, value);
}

} // namespace krv::test
