// The object model's counted pointer.
#pragma once

#include <type_traits>
#include <utility>

#include "pellin/exception.h"
#include "pellin/pellin_unknown.h"

namespace pellin {

// Holds one reference to an object seen as interface T (T derives from
// PellinUnknown and names its identifier T::kInterfaceId). Copying adds a
// reference; destroying or overwriting releases the one held. Converting
// from a pointer of another interface queries for T: an object without T
// gives an empty pointer and keeps its count. Reaching the object through an
// empty pointer throws NullInterfaceException. Not synchronised: one thread
// uses a given ObjectPtr at a time.
template <typename T>
class ObjectPtr {
    static_assert(std::is_base_of_v<PellinUnknown, T>);

  public:
    ObjectPtr() = default;
    ObjectPtr(std::nullptr_t) {}
    // Adds a reference of its own to object (which may be null).
    explicit ObjectPtr(T* object) : mObject(object) {
        if (mObject != nullptr) {
            mObject->AddReference();
        }
    }
    ObjectPtr(const ObjectPtr& other) : ObjectPtr(other.mObject) {}
    ObjectPtr(ObjectPtr&& other) noexcept : mObject(std::exchange(other.mObject, nullptr)) {}

    // Adds a reference to the source's object, then queries it for T; the
    // reference belongs to the result on success and is released again on
    // failure.
    template <typename U>
    requires(!std::is_same_v<U, T>) ObjectPtr(const ObjectPtr<U>& source) {
        U* object = source.Get();
        if (object == nullptr) {
            return;
        }
        object->AddReference();
        PellinUnknown* found = nullptr;
        if (object->QueryInterfaceUncounted(T::kInterfaceId, &found) < 0 || found == nullptr) {
            object->ReleaseReference();
            return;
        }
        mObject = static_cast<T*>(found);
    }

    ObjectPtr& operator=(const ObjectPtr& other) {
        ObjectPtr(other).Swap(*this);
        return *this;
    }
    ObjectPtr& operator=(ObjectPtr&& other) noexcept {
        ObjectPtr(std::move(other)).Swap(*this);
        return *this;
    }

    // Queries the source's object for T without adding a reference. On
    // success the source's reference moves here and the object held before
    // is released; on failure (or an empty source) both stay as they were.
    template <typename U>
    requires(!std::is_same_v<U, T>) ObjectPtr& operator=(ObjectPtr<U>&& source) {
        U* object = source.Get();
        if (object == nullptr) {
            return *this;
        }
        PellinUnknown* found = nullptr;
        if (object->QueryInterfaceUncounted(T::kInterfaceId, &found) < 0 || found == nullptr) {
            return *this;
        }
        T* previous = std::exchange(mObject, static_cast<T*>(found));
        source.Detach();
        if (previous != nullptr) {
            previous->ReleaseReference();
        }
        return *this;
    }

    ~ObjectPtr() { Reset(); }

    T* operator->() const { return &**this; }
    T& operator*() const {
        if (mObject == nullptr) {
            throw NullInterfaceException();
        }
        return *mObject;
    }
    T* Get() const { return mObject; }
    explicit operator bool() const { return mObject != nullptr; }

    void Reset() {
        if (T* object = std::exchange(mObject, nullptr)) {
            object->ReleaseReference();
        }
    }
    // Gives up the reference without releasing it: the caller owns it now.
    T* Detach() { return std::exchange(mObject, nullptr); }
    void Swap(ObjectPtr& other) noexcept { std::swap(mObject, other.mObject); }

  private:
    T* mObject = nullptr;
};

}  // namespace pellin
