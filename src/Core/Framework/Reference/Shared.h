// Counted shared ownership: ref_counted control blocks, Shared, WeakShared and SharedFromThis.
#pragma once

#include <atomic>
#include <cstdint>
#include <type_traits>
#include <utility>

#include "Core/Framework/Checks.h"
#include "Core/Threading/Lock.h"

namespace Qorva {

template <class T> class Shared;
template <class T> class WeakShared;
template <class T> class SharedFromThis;

// The control block. Counts change only atomically, and only the release that takes a count
// to zero acts on it: the last strong release deletes the object, and the block itself is
// freed by whichever goes last, the last strong holder or the last weak link (while any
// strong holder exists, the strong side keeps one extra weak count for the block).
class ref_counted_base
{
public:
    ref_counted_base() noexcept : _object(nullptr), _strong(0), _weak(0) {}
    ref_counted_base(ref_counted_base const&) = delete;
    ref_counted_base& operator=(ref_counted_base const&) = delete;

    // Replaces the object for every holder; the old one is deleted when the block owns it.
    virtual void reset_value_ptr(void* object) = 0;
    virtual ~ref_counted_base() = default;
    // Detaches the object without deleting it.
    virtual void* release_ptr() = 0;
    virtual void delete_ptr() = 0;
    void* get_void_ptr() const noexcept { return _object.load(std::memory_order_acquire); }

    // The first strong holder of a new block.
    void first_holder() noexcept
    {
        _strong.store(1, std::memory_order_relaxed);
        _weak.store(1, std::memory_order_relaxed);
    }
    // One more strong holder; the caller already holds one, so the count is not zero.
    void ref_increment() noexcept { _strong.fetch_add(1, std::memory_order_relaxed); }
    // One more strong holder, but only while one still exists (a weak link's lock()).
    bool ref_increment_if_alive() noexcept
    {
        int64_t count = _strong.load(std::memory_order_relaxed);
        while (count != 0)
            if (_strong.compare_exchange_weak(count, count + 1, std::memory_order_acq_rel,
                                              std::memory_order_relaxed))
                return true;
        return false;
    }
    // One strong release; the last one deletes the object, then drops the strong side's weak count.
    void ref_decrement() noexcept
    {
        if (_strong.fetch_sub(1, std::memory_order_acq_rel) == 1) {
            delete_ptr();
            weak_decrement();
        }
    }
    // Returns the count before the increment.
    int64_t weak_increment() noexcept { return _weak.fetch_add(1, std::memory_order_relaxed); }
    // One weak release; the last one frees the block.
    void weak_decrement() noexcept
    {
        if (_weak.fetch_sub(1, std::memory_order_acq_rel) == 1)
            delete this;
    }

    // Snapshots for diagnostics and tests: strong holders and weak links.
    int64_t strong_count() const noexcept { return _strong.load(std::memory_order_acquire); }
    int64_t weak_count() const noexcept
    {
        int64_t strong = _strong.load(std::memory_order_acquire);
        return _weak.load(std::memory_order_acquire) - (strong > 0 ? 1 : 0);
    }

protected:
    std::atomic<void*> _object;

private:
    std::atomic<int64_t> _strong;
    std::atomic<int64_t> _weak;
};

template <class T> class ref_counted final : public ref_counted_base
{
public:
    ref_counted(T* object, bool owns) noexcept : _owns(owns) { _object.store(object, std::memory_order_release); }
    ~ref_counted() override { delete_ptr(); }

    void reset_value_ptr(void* object) override
    {
        StackLock guard(_lock);
        T* old = static_cast<T*>(_object.exchange(object, std::memory_order_acq_rel));
        if (old != nullptr && _owns)
            delete old;
    }
    void* release_ptr() override
    {
        StackLock guard(_lock);
        return _object.exchange(nullptr, std::memory_order_acq_rel);
    }
    void delete_ptr() override { reset_value_ptr(nullptr); }
    bool owns() const noexcept { return _owns; }

private:
    bool const _owns;
    // Recursive: deleting a SharedFromThis object inside reset_value_ptr releases its own link.
    Lock _lock;
};

class implements_shared_from_this
{
public:
    virtual bool is_shared() const = 0;
    virtual ~implements_shared_from_this() = default;
};

class shared_base
{
public:
    constexpr shared_base() noexcept : _ref(nullptr) {}
    virtual ~shared_base() { reset(); }

    // Releases this holder's strong reference; the holder becomes empty.
    void reset() noexcept
    {
        ref_counted_base* old = _ref;
        if (old == nullptr)
            return;
        _ref = nullptr;
        old->ref_decrement();
    }

    int64_t use_count() const noexcept { return _ref != nullptr ? _ref->strong_count() : 0; }
    int64_t weak_count() const noexcept { return _ref != nullptr ? _ref->weak_count() : 0; }
    ref_counted_base* block() const noexcept { return _ref; }

protected:
    // Shares another holder's block (which that holder keeps alive meanwhile).
    void set_ref_ptr(ref_counted_base* block) noexcept
    {
        if (block == _ref)
            return;
        reset();
        if (block != nullptr) {
            block->ref_increment();
            _ref = block;
        }
    }
    // Takes over a strong reference already counted for this holder.
    void adopt_counted(ref_counted_base* block) noexcept
    {
        reset();
        _ref = block;
    }

    ref_counted_base* _ref;
};

template <class T> class Shared : public shared_base
{
public:
    constexpr Shared() noexcept = default;
    explicit Shared(T* object) { assign(object, true); }
    template <class U, class = std::enable_if_t<std::is_base_of_v<T, U> && !std::is_same_v<T, U>>>
    explicit Shared(U* object)
    {
        assign(static_cast<T*>(object), true);
    }
    Shared(Shared const& other) noexcept : shared_base() { set_ref_ptr(other._ref); }
    Shared(Shared&& other) noexcept : shared_base()
    {
        _ref = other._ref;
        other._ref = nullptr;
    }
    Shared& operator=(Shared const& other) noexcept
    {
        if (this != &other)
            set_ref_ptr(other._ref);
        return *this;
    }
    Shared& operator=(Shared&& other) noexcept
    {
        if (this != &other) {
            reset();
            _ref = other._ref;
            other._ref = nullptr;
        }
        return *this;
    }
    ~Shared() override = default;

    // Holds `object` (null leaves the holder empty). A SharedFromThis object joins the block
    // that already owns it; with `owns` false and no such block it gets a non-owning one.
    // Any other object always gets a new block that owns it: put a raw pointer into a Shared
    // once and copy that Shared afterwards.
    void assign(T* object, bool owns);

    // Throws NullPtrException "data_ptr" when empty or when the object is gone.
    T* operator->() const
    {
        T* object = ptr();
        if (object == nullptr)
            OnInvalidPointer("data_ptr", __FILE__, __LINE__, __func__, __PRETTY_FUNCTION__);
        return object;
    }
    T& operator*() const { return *operator->(); }
    // The object or null; never throws.
    T* ptr() const noexcept { return _ref != nullptr ? static_cast<T*>(_ref->get_void_ptr()) : nullptr; }
    bool valid() const noexcept { return ptr() != nullptr; }
    explicit operator bool() const noexcept { return valid(); }

    // Replaces the object for every holder of this block (the old one is deleted when the
    // block owns it); does nothing on an empty holder.
    void reset_value(T* object)
    {
        if (_ref != nullptr)
            _ref->reset_value_ptr(object);
    }

private:
    template <class> friend class WeakShared;
    template <class> friend class SharedFromThis;
};

template <class T> class WeakShared
{
public:
    constexpr WeakShared() noexcept : _ref(nullptr) {}
    WeakShared(Shared<T> const& shared) noexcept : _ref(nullptr) { link(shared._ref); }
    WeakShared(WeakShared const& other) noexcept : _ref(nullptr) { link(other._ref); }
    WeakShared& operator=(Shared<T> const& shared) noexcept
    {
        link(shared._ref);
        return *this;
    }
    WeakShared& operator=(WeakShared const& other) noexcept
    {
        link(other._ref);
        return *this;
    }
    virtual ~WeakShared() { reset(); }

    void reset() noexcept
    {
        ref_counted_base* old = _ref;
        if (old == nullptr)
            return;
        _ref = nullptr;
        old->weak_decrement();
    }

    // True while the object lives.
    explicit operator bool() const noexcept { return _ref != nullptr && _ref->get_void_ptr() != nullptr; }

    // A strong holder of the object, empty once every strong holder is gone (its operator->
    // then throws "data_ptr"); an unset link throws NullPtrException "_ref".
    Shared<T> lock() const
    {
        if (_ref == nullptr)
            OnInvalidPointer("_ref", __FILE__, __LINE__, __func__, __PRETTY_FUNCTION__);
        Shared<T> result;
        if (_ref->ref_increment_if_alive())
            result.adopt_counted(_ref);
        return result;
    }

    ref_counted_base* block() const noexcept { return _ref; }

private:
    template <class> friend class SharedFromThis;
    // The caller guarantees the block is alive (held by a strong holder or another link).
    void link(ref_counted_base* block) noexcept
    {
        if (block == _ref)
            return;
        if (block != nullptr)
            block->weak_increment();
        reset();
        _ref = block;
    }

    ref_counted_base* _ref;
};

// Lets an object hand out Shared holders of itself from a raw `this`.
template <class T> class SharedFromThis : public implements_shared_from_this
{
public:
    SharedFromThis() noexcept = default;
    // The link belongs to this object, not to a copy of it.
    SharedFromThis(SharedFromThis const&) noexcept : implements_shared_from_this() {}
    SharedFromThis& operator=(SharedFromThis const&) noexcept { return *this; }
    ~SharedFromThis() override
    {
        // The block must never reach this object again (nor delete it a second time).
        if (_link._ref != nullptr)
            _link._ref->release_ptr();
    }

    bool is_shared() const override { return static_cast<bool>(_link); }

    void set_owner(ref_counted<T>* block) const noexcept { _link.link(block); }

    // A holder of this object; when no holder owns it yet, a new block that does not own
    // the object is made (the object outlives the last such holder).
    Shared<T> GetSharedPtr() const
    {
        if (!is_shared()) {
            T* self = static_cast<T*>(const_cast<SharedFromThis*>(this));
            auto* block = new ref_counted<T>(self, false);
            block->first_holder();
            Shared<T> result;
            result.adopt_counted(block);
            set_owner(block);
            return result;
        }
        return _link.lock();
    }

private:
    template <class> friend class Shared;
    mutable WeakShared<T> _link;
};

template <class T> void Shared<T>::assign(T* object, bool owns)
{
    (void)owns;
    reset();
    if (object == nullptr)
        return;
    if constexpr (std::is_base_of_v<SharedFromThis<T>, T>) {
        SharedFromThis<T>* self = object;
        if (owns && !self->is_shared()) {
            auto* block = new ref_counted<T>(object, true);
            block->first_holder();
            self->set_owner(block);
            adopt_counted(block);
            return;
        }
        *this = self->GetSharedPtr();
        return;
    }
    auto* block = new ref_counted<T>(object, true);
    block->first_holder();
    adopt_counted(block);
}

} // namespace Qorva
