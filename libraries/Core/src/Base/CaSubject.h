#pragma once

#include "krvCoreExport.h"
#include "krvBase/krvBaseExport.h"

#include <list>
#include <vector>

// Observer base, older than and independent of Qt signals: callbacks are
// attached to event keys and called by notify(). Keys are compared by pointer
// identity, so observers must attach with the very constant the subject
// notifies with. Callbacks may attach, detach and notify again while a
// notification runs: entries are never unlinked during a notification, a
// detached entry only has its callback replaced by a shared dummy.
class KRV_CORE_EXPORT CaSubject
{
public:
    static const char* const DELETED;

    static constexpr short DummyCallbackID = 1;
    static constexpr short FunctionCallbackID = 2;
    static constexpr short MVFunctionCallbackID = 3;
    static constexpr short MemberCallbackID = 4;

    using Function = void (*)(CaSubject* subject, void* userData, const char* event);
    using MVFunction = void (*)(CaSubject* subject, void* userData, const char* event, void* callData);

    // A reference-counted call of one observer; the subject's list holds one
    // reference, a running dispatch another.
    class KRV_CORE_EXPORT CallbackObject
    {
    public:
        virtual void dispatch(void* callData) = 0;
        virtual bool operator==(CallbackObject& other) = 0;
        virtual ~CallbackObject();
        // Deletes the object when the count drops below 1.
        virtual void unref();
        virtual short getID() const = 0;

        void ref() { ++m_refCount; }
        void* getData() const { return m_data; }
        const char* getEvent() const { return m_event; }
        CaSubject* getSubject() const { return m_subject; }

        CallbackObject(const CallbackObject&) = delete;
        CallbackObject& operator=(const CallbackObject&) = delete;

    protected:
        CallbackObject(const char* event, CaSubject* subject, void* data);

        // Same class identifier, event key and user data; subclasses compare
        // what they call.
        bool sameKind(const CallbackObject& other) const
        {
            return other.getID() == getID() && other.m_event == m_event && other.m_data == m_data;
        }

    private:
        const char* m_event;
        CaSubject* m_subject;
        void* m_data;
        int m_refCount = 0;
    };

    class KRV_CORE_EXPORT FunctionCallback : public CallbackObject
    {
    public:
        FunctionCallback(const char* event, CaSubject* subject, Function function, void* data);
        void dispatch(void* callData) override;
        bool operator==(CallbackObject& other) override;
        short getID() const override { return FunctionCallbackID; }

    private:
        Function m_function;
    };

    class KRV_CORE_EXPORT MVFunctionCallback : public CallbackObject
    {
    public:
        MVFunctionCallback(const char* event, CaSubject* subject, MVFunction function, void* data);
        void dispatch(void* callData) override;
        bool operator==(CallbackObject& other) override;
        short getID() const override { return MVFunctionCallbackID; }

    private:
        MVFunction m_function;
    };

    template <class T>
    class KRV_VISIBLE MemberCallback : public CallbackObject
    {
    public:
        using Member = void (T::*)(CaSubject* subject, void* userData, const char* event, void* callData);

        MemberCallback(const char* event, CaSubject* subject, T* receiver, Member member, void* data)
            : CallbackObject(event, subject, data), m_receiver(receiver), m_member(member)
        {
        }
        void dispatch(void* callData) override
        {
            (m_receiver->*m_member)(getSubject(), getData(), getEvent(), callData);
        }
        bool operator==(CallbackObject& other) override
        {
            if (!sameKind(other))
                return false;
            // Member callbacks of other receiver classes share the id.
            const auto* same = dynamic_cast<const MemberCallback*>(&other);
            return same && same->m_receiver == m_receiver && same->m_member == m_member;
        }
        short getID() const override { return MemberCallbackID; }

    private:
        T* m_receiver;
        Member m_member;
    };

    // Stands in the list for every detached callback; calls nothing, equals
    // nothing and is never deleted through a list.
    class KRV_CORE_EXPORT DummyCallback : public CallbackObject
    {
    public:
        DummyCallback();
        void dispatch(void* callData) override;
        bool operator==(CallbackObject& other) override;
        void unref() override;
        short getID() const override { return DummyCallbackID; }
    };

    virtual ~CaSubject();

    void attach(const char* event, Function function, void* userData = nullptr);
    void attach(const char* event, MVFunction function, void* userData = nullptr);
    // The member may be one of a base class of the receiver's class.
    template <class T, class Base>
    void attach(const char* event, T* receiver,
                void (Base::*member)(CaSubject*, void*, const char*, void*), void* userData = nullptr)
    {
        attachCallback(new MemberCallback<T>(event, this, receiver, member, userData));
    }

    void detach(const char* event, Function function, void* userData = nullptr);
    void detach(const char* event, MVFunction function, void* userData = nullptr);
    template <class T, class Base>
    void detach(const char* event, T* receiver,
                void (Base::*member)(CaSubject*, void*, const char*, void*), void* userData = nullptr)
    {
        detachTemporary(new MemberCallback<T>(event, this, receiver, member, userData));
    }
    // Detaches every attachment whose callback carries this user data.
    void detach(void* userData);

    void notify(const char* event, void* callData = nullptr);

protected:
    CaSubject();
    // A copy is a new subject: observers of the original are not carried over.
    CaSubject(const CaSubject& other);
    CaSubject& operator=(const CaSubject& other);

private:
    struct Entry
    {
        const char* event;
        CallbackObject* callback;
    };
    using EntryList = std::list<Entry>;

    class CallbackObjectPredicate;

    static DummyCallback m_dummyCallback;

    // Takes over the new callback: attaches it, or releases it when an equal
    // one is attached already.
    void attachCallback(CallbackObject* callback);
    void detachCallback(CallbackObject& callback);
    // Detaches the attachment equal to a temporary callback, then releases it.
    void detachTemporary(CallbackObject* callback);
    void trash(EntryList::iterator entry);
    void pruneTrash();

    EntryList m_callbacks;
    std::vector<EntryList::iterator> m_trash;
    int m_nestingLevel = 0;
};
