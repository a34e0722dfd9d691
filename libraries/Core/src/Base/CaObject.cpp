/*
 * Gives each newly constructed object a fresh GUID and bases equality on it alone. Copying and
 * assignment carry the identifier along, so a copy equals its source even if their other contents
 * later differ.
 */
#include "Base/CaObject.h"

#include "Base/GUID.h"
#include "krvBase/StringMixer.h"

#include <ostream>

CaObject::CaObject()
    : m_objectId(krv::GUID::guid().toStdString())
{
}

CaObject::CaObject(const CaObject& other) = default;

CaObject& CaObject::operator=(const CaObject& other) = default;

CaObject::~CaObject() = default;

_krv::StringMixer CaObject::classId()
{
    return "CaObject";
}

_krv::StringMixer CaObject::getClassId() const
{
    return classId();
}

bool CaObject::isA(const _krv::StringMixer& id) const
{
    // Matches this class's own id only, so a derived class has to override it to answer for
    // itself.
    return id == classId();
}

void CaObject::printSelf(std::ostream& out) const
{
    out << "CaObject:\n"
        << "=========\n"
        << "RunTimeID: " << m_objectId << "\n";
}

bool CaObject::operator==(const CaObject& other) const
{
    return m_objectId == other.m_objectId;
}

std::ostream& operator<<(std::ostream& out, const CaObject& object)
{
    object.printSelf(out);
    return out;
}
