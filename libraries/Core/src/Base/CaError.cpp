/*
 * Counts references to error bodies and prints error chains. The constructors that take an id make
 * a body with a count of one, copying and assigning raise it, and release() lowers it and deletes
 * the body at zero. A body holds its cause as a CaError, so deleting one also drops its reference
 * to the next in the chain. The null error has no body, so the getters test for it first.
 */
#include "Base/CaError.h"

#include <deque>
#include <mutex>
#include <ostream>
#include <sstream>

struct CaError::Body
{
    int refCount = 1;
    CaError cause;
    std::string id;
    std::string message;
    std::string file;
    int line = 0;
    void* data = nullptr;
};

const CaError CaError::nullError;

CaError::CaError(const std::string& id, const std::string& message, const std::string& file,
                 int line, void* data)
    : m_body(new Body{1, CaError(), id, message, file, line, data})
{
}

CaError::CaError(const std::string& id, CaError cause, const std::string& message,
                 const std::string& file, int line, void* data)
    : m_body(new Body{1, cause, id, message, file, line, data})
{
}

CaError::CaError(const CaError& other)
    : m_body(other.m_body)
{
    if (m_body)
        ++m_body->refCount;
}

CaError& CaError::operator=(const CaError& other)
{
    // Without this, self-assignment with a count of one would delete the body and null the very
    // handle being copied.
    if (m_body == other.m_body)
        return *this;
    release();
    m_body = other.m_body;
    if (m_body)
        ++m_body->refCount;
    return *this;
}

CaError::~CaError()
{
    release();
}

void CaError::release()
{
    if (m_body && --m_body->refCount == 0)
        delete m_body;
    // Other handles may still use the body; this one becomes the null error.
    m_body = nullptr;
}

std::string CaError::getId() const
{
    return m_body ? m_body->id : "NullError";
}

std::string CaError::getMessage() const
{
    return m_body ? m_body->message : "NullError";
}

CaError CaError::getCause() const
{
    return m_body ? m_body->cause : CaError();
}

void* CaError::getData() const
{
    return m_body ? m_body->data : nullptr;
}

std::string CaError::toString() const
{
    if (!m_body)
        return std::string();
    std::ostringstream text;
    text << m_body->id;
    if (!m_body->message.empty())
        text << ": '" << m_body->message << "'";
    if (!m_body->file.empty() && m_body->line != 0)
        text << " at " << m_body->file << ":" << m_body->line;
    text << std::endl;
    // Recurses until the cause is null. Each level ends its own line, so id A caused by B gives
    // "A", then "Caused by B".
    if (m_body->cause != nullError)
        text << "Caused by " << m_body->cause.toString();
    return text.str();
}

const std::string& CaError::internId(const char* text)
{
    // Never destroyed, so that ids stay valid in the destructors of other
    // static objects; a deque never moves what it already holds.
    static auto* pool = new std::deque<std::string>;
    static std::mutex guard;
    const std::lock_guard<std::mutex> lock(guard);
    // Equal texts are not merged: each call adds an entry.
    pool->emplace_back(text);
    return pool->back();
}

std::ostream& operator<<(std::ostream& out, const CaError& error)
{
    return out << error.toString();
}
