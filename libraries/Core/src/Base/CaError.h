#pragma once

#include "krvCoreExport.h"

#include <iosfwd>
#include <string>

// An error value: a cheap handle on a shared body holding id, message,
// source position and an optional cause. The null error (no body) means
// success. Two errors are equal only when they share one body.
class KRV_CORE_EXPORT CaError
{
public:
    static const CaError nullError;

    CaError() = default;
    CaError(const std::string& id, const std::string& message = std::string(),
            const std::string& file = std::string(), int line = 0, void* data = nullptr);
    CaError(const std::string& id, CaError cause, const std::string& message = std::string(),
            const std::string& file = std::string(), int line = 0, void* data = nullptr);
    CaError(const CaError& other);
    CaError& operator=(const CaError& other);
    virtual ~CaError();

    bool operator==(const CaError& other) const { return m_body == other.m_body; }
    bool operator!=(const CaError& other) const { return m_body != other.m_body; }

    std::string getId() const;
    std::string getMessage() const;
    CaError getCause() const;
    void* getData() const;

    // One line per error of the chain; later lines begin with "Caused by ".
    std::string toString() const;

    // The stable text behind an error-id constant; see KRV_DEFINE_ERROR_ID.
    static const std::string& internId(const char* text);

private:
    struct Body;

    void release();

    Body* m_body = nullptr;
};

KRV_CORE_EXPORT std::ostream& operator<<(std::ostream& out, const CaError& error);

// Defines an error-id constant whose text is its own qualified name:
//   KRV_DEFINE_ERROR_ID(CodecManager, codecNotFoundError);
#define KRV_DEFINE_ERROR_ID(Scope, member) \
    const std::string& Scope::member = CaError::internId(#Scope "::" #member)

// The same with a text of its own, for the few ids named otherwise.
#define KRV_DEFINE_ERROR_ID_TEXT(Scope, member, text) \
    const std::string& Scope::member = CaError::internId(text)
