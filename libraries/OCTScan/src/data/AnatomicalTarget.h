/*
 * Gives each kind of eye its own class, whose virtual name() returns a short code, so code that
 * holds a base reference gets the matching text.
 */
#pragma once

#include <QString>

namespace krv::oct {

// Which eye a scan shows, as the class of the object.
class AnatomicalTarget
{
public:
    virtual QString name() const { return QStringLiteral("Undefined"); }
    // Virtual, so deleting a derived object through a base pointer is well defined.
    virtual ~AnatomicalTarget() = default;
};

class LeftEye : public AnatomicalTarget
{
public:
    QString name() const override { return QStringLiteral("OS"); }
};

class RightEye : public AnatomicalTarget
{
public:
    QString name() const override { return QStringLiteral("OD"); }
};

class BothEyes : public AnatomicalTarget
{
public:
    QString name() const override { return QStringLiteral("OU"); }
};

class UnknownEye : public AnatomicalTarget
{
public:
    QString name() const override { return QStringLiteral("O_Unknown"); }
};

} // namespace krv::oct
