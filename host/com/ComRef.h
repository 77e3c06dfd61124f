#pragma once

// One counted reference to a COM object, released when it goes. Windows only.

#include <windows.h>

#include <utility>

namespace velmo::com {

template <typename T>
class ComRef {
public:
    ComRef() = default;
    // Takes over a reference the caller already holds (as a call's out parameter gives one).
    static ComRef Adopt(T* object) {
        ComRef ref;
        ref.object_ = object;
        return ref;
    }
    // Adds a reference of its own.
    static ComRef Share(T* object) {
        if (object != nullptr) {
            object->AddRef();
        }
        return Adopt(object);
    }
    ~ComRef() { Reset(); }
    ComRef(const ComRef& other) : object_(other.object_) {
        if (object_ != nullptr) {
            object_->AddRef();
        }
    }
    ComRef& operator=(const ComRef& other) {
        ComRef copy(other);
        std::swap(object_, copy.object_);
        return *this;
    }
    ComRef(ComRef&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
    ComRef& operator=(ComRef&& other) noexcept {
        ComRef moved(std::move(other));
        std::swap(object_, moved.object_);
        return *this;
    }

    T* Get() const { return object_; }
    T* operator->() const { return object_; }
    explicit operator bool() const { return object_ != nullptr; }
    // Empties it and gives the slot to a call that fills it with a new reference.
    T** Receive() {
        Reset();
        return &object_;
    }
    void Reset() {
        if (object_ != nullptr) {
            std::exchange(object_, nullptr)->Release();
        }
    }

private:
    T* object_ = nullptr;
};

}  // namespace velmo::com
