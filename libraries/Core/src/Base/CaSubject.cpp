/*
 * Lets callers attach functions to a subject's events and calls them from notify(). Callbacks are
 * reference counted: the list holds one reference and a running dispatch another. Detaching works
 * in two steps: trash() swaps the shared dummy into the entry, and pruneTrash() erases the entry
 * once no notify() is running on the subject. Callbacks can therefore attach and detach while the
 * list is being walked.
 */
#include "Base/CaSubject.h"

#include <algorithm>

const char* const CaSubject::DELETED = "CaSubject::DELETED";

CaSubject::DummyCallback CaSubject::m_dummyCallback;

// ---- callbacks ------------------------------------------------------------

CaSubject::CallbackObject::CallbackObject(const char* event, CaSubject* subject, void* data)
    : m_event(event), m_subject(subject), m_data(data)
{
}

CaSubject::CallbackObject::~CallbackObject() = default;

// A new callback starts unreferenced, so a first unref() deletes it, as does dropping the last
// reference.
void CaSubject::CallbackObject::unref()
{
    if (--m_refCount < 1)
        delete this;
}

CaSubject::FunctionCallback::FunctionCallback(const char* event, CaSubject* subject,
                                              Function function, void* data)
    : CallbackObject(event, subject, data), m_function(function)
{
}

void CaSubject::FunctionCallback::dispatch(void*)
{
    m_function(getSubject(), getData(), getEvent());
}

bool CaSubject::FunctionCallback::operator==(CallbackObject& other)
{
    return sameKind(other) && static_cast<const FunctionCallback&>(other).m_function == m_function;
}

CaSubject::MVFunctionCallback::MVFunctionCallback(const char* event, CaSubject* subject,
                                                  MVFunction function, void* data)
    : CallbackObject(event, subject, data), m_function(function)
{
}

void CaSubject::MVFunctionCallback::dispatch(void* callData)
{
    m_function(getSubject(), getData(), getEvent(), callData);
}

bool CaSubject::MVFunctionCallback::operator==(CallbackObject& other)
{
    return sameKind(other) && static_cast<const MVFunctionCallback&>(other).m_function == m_function;
}

CaSubject::DummyCallback::DummyCallback()
    : CallbackObject(nullptr, nullptr, nullptr)
{
}

void CaSubject::DummyCallback::dispatch(void*)
{
}

bool CaSubject::DummyCallback::operator==(CallbackObject&)
{
    return false;
}

// The dummy has static storage and is shared by all subjects, so it must never be deleted.
void CaSubject::DummyCallback::unref()
{
}

// ---- the subject ----------------------------------------------------------

class CaSubject::CallbackObjectPredicate
{
public:
    explicit CallbackObjectPredicate(CallbackObject& callback) : m_callback(callback) {}
    bool operator()(const Entry& entry) const { return m_callback == *entry.callback; }

private:
    CallbackObject& m_callback;
};

CaSubject::CaSubject() = default;

// Callbacks belong to one subject: a copy starts with none, and assignment leaves the target's own
// in place.
CaSubject::CaSubject(const CaSubject&)
    : CaSubject()
{
}

CaSubject& CaSubject::operator=(const CaSubject&)
{
    return *this;
}

CaSubject::~CaSubject()
{
    // Derived parts are already destroyed here, so callbacks may use the subject only as a
    // CaSubject.
    notify(DELETED, nullptr);
    for (const Entry& entry : m_callbacks) {
        // The shared dummy is left alone: it may already be gone when a
        // subject outlives it at process exit.
        if (entry.callback != &m_dummyCallback)
            entry.callback->unref();
    }
}

void CaSubject::attach(const char* event, Function function, void* userData)
{
    attachCallback(new FunctionCallback(event, this, function, userData));
}

void CaSubject::attach(const char* event, MVFunction function, void* userData)
{
    attachCallback(new MVFunctionCallback(event, this, function, userData));
}

void CaSubject::detach(const char* event, Function function, void* userData)
{
    detachTemporary(new FunctionCallback(event, this, function, userData));
}

void CaSubject::detach(const char* event, MVFunction function, void* userData)
{
    detachTemporary(new MVFunctionCallback(event, this, function, userData));
}

void CaSubject::detach(void* userData)
{
    for (auto entry = m_callbacks.begin(); entry != m_callbacks.end(); ++entry) {
        // A trashed entry must be skipped: the dummy's data is null, so detach(nullptr) would
        // match it, trash it twice and have it erased twice.
        if (entry->callback != &m_dummyCallback && entry->callback->getData() == userData)
            trash(entry);
    }
    pruneTrash();
}

void CaSubject::notify(const char* event, void* callData)
{
    // Undoes the nesting and the dispatch reference even when a callback throws.
    struct Nesting
    {
        CaSubject& subject;
        explicit Nesting(CaSubject& s) : subject(s) { ++subject.m_nestingLevel; }
        ~Nesting()
        {
            // The level drops first, since pruneTrash() does nothing above zero. With one notify()
            // inside another it goes from 2 to 1 and keeps the trash, then from 1 to 0 and erases
            // it.
            --subject.m_nestingLevel;
            subject.pruneTrash();
        }
    } nesting(*this);
    struct Dispatch
    {
        // Kept apart from the entry, whose pointer becomes the dummy if the callback detaches
        // itself. Then trash() takes the count from 2 to 1, and dropping this reference after the
        // call takes it to 0 and deletes the callback.
        CallbackObject* callback;
        explicit Dispatch(CallbackObject* c) : callback(c) { callback->ref(); }
        ~Dispatch() { callback->unref(); }
    };

    // Entries appended while walking are reached too; none is unlinked.
    for (auto entry = m_callbacks.begin(); entry != m_callbacks.end(); ++entry) {
        // A trashed entry keeps its event, so the dummy has to be tested for as well.
        if (entry->event != event || entry->callback == &m_dummyCallback)
            continue;
        const Dispatch running(entry->callback);
        running.callback->dispatch(callData);
    }
}

void CaSubject::attachCallback(CallbackObject* callback)
{
    const auto equal = std::find_if(m_callbacks.begin(), m_callbacks.end(),
                                    CallbackObjectPredicate(*callback));
    if (equal != m_callbacks.end()) {
        callback->unref(); // never referenced: deletes it
        return;
    }
    callback->ref();
    m_callbacks.push_back(Entry{callback->getEvent(), callback});
}

void CaSubject::detachCallback(CallbackObject& callback)
{
    const auto equal = std::find_if(m_callbacks.begin(), m_callbacks.end(),
                                    CallbackObjectPredicate(callback));
    if (equal == m_callbacks.end())
        return;
    trash(equal);
    pruneTrash();
}

void CaSubject::detachTemporary(CallbackObject* callback)
{
    // Holds the search pattern during the lookup. It never enters the list, so unref() brings it
    // back to 0 and deletes it.
    callback->ref();
    detachCallback(*callback);
    callback->unref();
}

void CaSubject::trash(EntryList::iterator entry)
{
    entry->callback->unref();
    entry->callback = &m_dummyCallback;
    // The entry stays linked, which keeps the iterators of detach() and a running notify() valid.
    m_trash.push_back(entry);
}

void CaSubject::pruneTrash()
{
    if (m_nestingLevel > 0)
        return;
    // Erasing one entry must leave the other stored iterators valid, so the list type matters
    // here.
    for (const EntryList::iterator& entry : m_trash)
        m_callbacks.erase(entry);
    m_trash.clear();
}
