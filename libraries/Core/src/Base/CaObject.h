#pragma once

#include "krvCoreExport.h"

#include <iosfwd>
#include <string>

namespace _krv {
class StringMixer;
}

// Gives an object a run-time identifier and a printable form.
class KRV_CORE_EXPORT CaObject
{
public:
    static _krv::StringMixer classId();

    virtual _krv::StringMixer getClassId() const;
    virtual bool isA(const _krv::StringMixer& id) const;
    virtual ~CaObject();
    virtual void printSelf(std::ostream& out) const;

    // Objects are the same when their identifiers are; a copy has its source's.
    bool operator==(const CaObject& other) const;
    const std::string& getObjectId() const { return m_objectId; }

protected:
    CaObject();
    CaObject(const CaObject& other);
    CaObject& operator=(const CaObject& other);

private:
    std::string m_objectId;
};

KRV_CORE_EXPORT std::ostream& operator<<(std::ostream& out, const CaObject& object);
