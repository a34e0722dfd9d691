#pragma once

#include "Data/Data.h"
#include "krvCoreExport.h"

#include <QMetaObject>
#include <QObject>

#include <cstddef>
#include <functional>
#include <type_traits>

// Tells, on standard output, that a data item was deleted while a data
// pointer still held it: somebody released a reference that was not theirs.
class KRV_CORE_EXPORT DataPointerWatcher
{
public:
    void operator()(QObject* object) const;
};

// The pointer through which data items are held. It works with the item's
// own reference count: while it holds an item it owns one reference on it.
// It watches the item's destruction, so that an item deleted behind its back
// is reported and let go of instead of being released a second time.
//
// Built from a pointer or data pointer of another item class, it holds the
// item only when the item is of class T (its isA accepts T's class id).
template <class T>
class DataPointer
{
    template <class U>
    using IfOtherItemClass =
        std::enable_if_t<std::is_base_of_v<Data, U> && !std::is_same_v<std::remove_cv_t<U>, T>>;

public:
    DataPointer() = default;
    DataPointer(T* item) { take(item); }
    template <class U, typename = IfOtherItemClass<U>>
    DataPointer(U* item)
    {
        take(accepted(item));
    }
    DataPointer(const DataPointer& other) { take(other.m_item); }
    template <class U, typename = IfOtherItemClass<U>>
    DataPointer(const DataPointer<U>& other)
    {
        take(accepted(other.get()));
    }
    ~DataPointer() { release(); }

    DataPointer& operator=(const DataPointer& other)
    {
        reset(other.m_item);
        return *this;
    }
    DataPointer& operator=(T* item)
    {
        reset(item);
        return *this;
    }
    template <class U, typename = IfOtherItemClass<U>>
    DataPointer& operator=(U* item)
    {
        reset(accepted(item));
        return *this;
    }
    template <class U, typename = IfOtherItemClass<U>>
    DataPointer& operator=(const DataPointer<U>& other)
    {
        reset(accepted(other.get()));
        return *this;
    }

    // Holds item instead (nothing when that is the held one). The new item
    // is taken before the old one is released, so that an item held only
    // through the old one survives the change.
    void reset(T* item = nullptr)
    {
        if (item == m_item)
            return;
        T* old = m_item;
        const QMetaObject::Connection oldConnection = m_connection;
        m_item = nullptr;
        take(item);
        if (old) {
            QObject::disconnect(oldConnection);
            old->unref();
        }
    }

    T* get() const { return m_item; }
    T* operator->() const { return m_item; }
    T& operator*() const { return *m_item; }
    bool isNull() const { return !m_item; }
    explicit operator bool() const { return m_item != nullptr; }

private:
    template <class U>
    static T* accepted(U* item)
    {
        if constexpr (std::is_convertible_v<U*, T*>)
            return item;
        else
            return item && item->isA(T::classId()) ? dynamic_cast<T*>(item) : nullptr;
    }

    void take(T* item)
    {
        m_item = item;
        if (!item)
            return;
        item->ref();
        m_connection = QObject::connect(item, &QObject::destroyed, [this](QObject* object) {
            m_watcher(object);
            m_item = nullptr;
            m_connection = QMetaObject::Connection();
        });
    }

    // The connection is cut before the reference is dropped, so that the
    // deletion of the item through its last pointer goes unreported.
    void release()
    {
        if (!m_item)
            return;
        QObject::disconnect(m_connection);
        m_connection = QMetaObject::Connection();
        T* item = m_item;
        m_item = nullptr;
        item->unref();
    }

    DataPointerWatcher m_watcher;
    QMetaObject::Connection m_connection;
    T* m_item = nullptr;
};

// Data pointers compare and order by the addresses of their items.
template <class T, class U>
bool operator==(const DataPointer<T>& lhs, const DataPointer<U>& rhs)
{
    return static_cast<const Data*>(lhs.get()) == static_cast<const Data*>(rhs.get());
}

template <class T, class U>
bool operator!=(const DataPointer<T>& lhs, const DataPointer<U>& rhs)
{
    return !(lhs == rhs);
}

template <class T, class U>
bool operator==(const DataPointer<T>& lhs, const U* rhs)
{
    return static_cast<const Data*>(lhs.get()) == static_cast<const Data*>(rhs);
}

template <class T, class U>
bool operator!=(const DataPointer<T>& lhs, const U* rhs)
{
    return !(lhs == rhs);
}

template <class T>
bool operator==(const DataPointer<T>& lhs, std::nullptr_t)
{
    return lhs.isNull();
}

template <class T>
bool operator!=(const DataPointer<T>& lhs, std::nullptr_t)
{
    return !lhs.isNull();
}

template <class T, class U>
bool operator<(const DataPointer<T>& lhs, const DataPointer<U>& rhs)
{
    return std::less<const Data*>()(lhs.get(), rhs.get());
}
