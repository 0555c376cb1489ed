// The raw-pointer ownership vocabulary: NeverNull, CanBeNull, the transfer types and the transferable holders.
#pragma once

#include "Core/Framework/Checks.h"

namespace Qorva {

template <class T> class CanBeNull;
template <class T> class NeverNullTransferable;
template <class T> class CanBeNullTransferable;

// Common base of the non-const holders.
template <class T> class ReferenceBase
{
public:
    T* ptr() const noexcept { return _ptr; }
    T* operator->() const noexcept { return _ptr; }
    T& operator*() const noexcept { return *_ptr; }
    operator T*() const noexcept { return _ptr; }

    // Deletes the object, if any, and forgets it.
    void DeletePtr()
    {
        T* old = _ptr;
        _ptr = nullptr;
        delete old;
    }

protected:
    explicit ReferenceBase(T* ptr = nullptr) noexcept : _ptr(ptr) {}
    T* _ptr;
};

template <class T> class ConstReferenceBase
{
public:
    const T* ptr() const noexcept { return _ptr; }
    const T* operator->() const noexcept { return _ptr; }
    const T& operator*() const noexcept { return *_ptr; }
    operator const T*() const noexcept { return _ptr; }

protected:
    explicit ConstReferenceBase(const T* ptr = nullptr) noexcept : _ptr(ptr) {}
    const T* _ptr;
};

// A borrowed pointer, checked non-null when made (NullPtrException otherwise). The line is the
// caller's and is not used.
template <class T> class NeverNull : public ReferenceBase<T>
{
public:
    NeverNull(T* ptr, int line = 0) : ReferenceBase<T>(ptr)
    {
        (void)line;
        if (ptr == nullptr)
            OnInvalidPointer("ptr", __FILE__, __LINE__, __func__, __PRETTY_FUNCTION__);
    }
    NeverNull(CanBeNull<T> const& other, int line = 0) : ReferenceBase<T>(other.ptr())
    {
        (void)line;
        if (this->_ptr == nullptr)
            OnInvalidPointer("ReferenceBase<T>::_ptr", __FILE__, __LINE__, __func__, __PRETTY_FUNCTION__);
    }
    // Borrows the holder's object; an exchanged holder throws OwnershipAlreadyExchangedException.
    NeverNull(NeverNullTransferable<T> const& holder) : ReferenceBase<T>(holder.operator->()) {}
};

template <class T> class ConstNeverNull : public ConstReferenceBase<T>
{
public:
    ConstNeverNull(const T* ptr, int line = 0) : ConstReferenceBase<T>(ptr)
    {
        (void)line;
        if (ptr == nullptr)
            OnInvalidPointer("ConstReferenceBase<T>::_ptr", __FILE__, __LINE__, __func__, __PRETTY_FUNCTION__);
    }
};

// A borrowed pointer that may be null.
template <class T> class CanBeNull : public ReferenceBase<T>
{
public:
    CanBeNull(T* ptr = nullptr) noexcept : ReferenceBase<T>(ptr) {}
    bool IsNull() const noexcept { return this->_ptr == nullptr; }
};

// Hands a non-null object to the receiver, which takes it with Release().
template <class T> class NeverNullTransfer : public ReferenceBase<T>
{
public:
    NeverNullTransfer(T* ptr) : ReferenceBase<T>(ptr)
    {
        if (ptr == nullptr)
            OnInvalidPointer("ptr", __FILE__, __LINE__, __func__, __PRETTY_FUNCTION__);
    }
    // Takes the object over; an exchanged holder throws OwnershipAlreadyExchangedException.
    NeverNullTransfer(NeverNullTransferable<T>& holder) : ReferenceBase<T>(holder.Release()) {}

    T* Release() noexcept
    {
        T* object = this->_ptr;
        this->_ptr = nullptr;
        return object;
    }
};

// Hands a possibly null object to the receiver, which takes it with Release().
template <class T> class CanBeNullTransfer : public ReferenceBase<T>
{
public:
    CanBeNullTransfer(T* ptr = nullptr) noexcept : ReferenceBase<T>(ptr) {}
    // Takes the object over; an exchanged holder gives null without throwing.
    CanBeNullTransfer(NeverNullTransferable<T>& holder) noexcept : ReferenceBase<T>(holder.TryRelease()) {}
    CanBeNullTransfer(CanBeNullTransferable<T>& holder) noexcept : ReferenceBase<T>(holder.TryRelease()) {}

    bool IsNull() const noexcept { return this->_ptr == nullptr; }
    T* Release() noexcept
    {
        T* object = this->_ptr;
        this->_ptr = nullptr;
        return object;
    }
};

// What both transferable holders share: the object is owned until it is handed on once
// and deleted otherwise.
template <class T> class TransferableHolder
{
public:
    TransferableHolder(TransferableHolder const&) = delete;
    TransferableHolder& operator=(TransferableHolder const&) = delete;
    ~TransferableHolder() { Dispose(); }

    // Throws OwnershipAlreadyExchangedException once the object has been handed on.
    T* operator->() const
    {
        if (_exchanged)
            ThrowOwnershipAlreadyExchanged();
        return _ptr;
    }
    T* Release()
    {
        if (_exchanged)
            ThrowOwnershipAlreadyExchanged();
        return TryRelease();
    }
    // Release, or null when already exchanged.
    T* TryRelease() noexcept
    {
        T* object = _exchanged ? nullptr : _ptr;
        _exchanged = true;
        _ptr = nullptr;
        return object;
    }
    void Dispose()
    {
        if (_exchanged)
            return;
        _exchanged = true;
        T* object = _ptr;
        _ptr = nullptr;
        delete object;
    }
    bool IsExchanged() const noexcept { return _exchanged; }

protected:
    explicit TransferableHolder(T* ptr) noexcept : _ptr(ptr), _exchanged(false) {}

    T* _ptr;
    bool _exchanged;
};

// Owns an object until it is handed on once; deletes it otherwise.
template <class T> class NeverNullTransferable : public TransferableHolder<T>
{
public:
    explicit NeverNullTransferable(T* ptr) : TransferableHolder<T>(ptr)
    {
        if (ptr == nullptr)
            OnInvalidPointer("ptr", __FILE__, __LINE__, __func__, __PRETTY_FUNCTION__);
    }
};

template <class T> class CanBeNullTransferable : public TransferableHolder<T>
{
public:
    explicit CanBeNullTransferable(T* ptr = nullptr) noexcept : TransferableHolder<T>(ptr) {}
    T* ptr() const noexcept { return this->_exchanged ? nullptr : this->_ptr; }
};

// Owns a possibly null object and deletes it when replaced or destroyed.
template <class T> class CanBeNullOwner : public ReferenceBase<T>
{
public:
    explicit CanBeNullOwner(T* ptr = nullptr) noexcept : ReferenceBase<T>(ptr) {}
    CanBeNullOwner(CanBeNullOwner const&) = delete;
    CanBeNullOwner& operator=(CanBeNullOwner const&) = delete;
    ~CanBeNullOwner() { this->DeletePtr(); }

    // Deletes the held object, then takes the holder's over (OwnershipAlreadyExchangedException
    // when it was handed on already; the old object is gone either way).
    void Assign(NeverNullTransferable<T>& holder)
    {
        this->DeletePtr();
        this->_ptr = holder.Release();
    }
    void Assign(CanBeNullTransfer<T> transfer)
    {
        this->DeletePtr();
        this->_ptr = transfer.Release();
    }
    bool IsNull() const noexcept { return this->_ptr == nullptr; }
    T* Release() noexcept
    {
        T* object = this->_ptr;
        this->_ptr = nullptr;
        return object;
    }
};

// A possibly null pointer that deletes its object on Dispose (and destruction) only when owned.
template <class T> class CanBeNullLease : public ReferenceBase<T>
{
public:
    CanBeNullLease() noexcept : ReferenceBase<T>(nullptr), _owned(false) {}
    CanBeNullLease(T* ptr, bool owned) noexcept : ReferenceBase<T>(ptr), _owned(owned) {}
    CanBeNullLease(CanBeNullLease const&) = delete;
    CanBeNullLease& operator=(CanBeNullLease const&) = delete;
    ~CanBeNullLease() { Dispose(); }

    // Disposes the current object, then holds the new one.
    void Set(T* ptr, bool owned)
    {
        Dispose();
        this->_ptr = ptr;
        _owned = owned;
    }
    void Dispose()
    {
        T* object = this->_ptr;
        this->_ptr = nullptr;
        if (_owned)
            delete object;
        _owned = false;
    }
    bool IsOwned() const noexcept { return _owned; }
    bool IsNull() const noexcept { return this->_ptr == nullptr; }
    // Hands the object on and forgets it without deleting it; the receiver owns it when the
    // lease did (IsOwned() before the call).
    T* Release() noexcept
    {
        T* object = this->_ptr;
        this->_ptr = nullptr;
        _owned = false;
        return object;
    }

private:
    bool _owned;
};

} // namespace Qorva
