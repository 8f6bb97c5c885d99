// Owners of the client library's objects. The OO API hands out two kinds:
// reference-counted objects (attachments, transactions, statements, result
// sets, metadata; addRef/release) and disposable ones (statuses, parameter
// block builders; dispose). One owner type for each, so that the wrapper's
// classes own their objects through members and their moves are defaulted.
// Nothing here needs the API's own header: the templates call only addRef,
// release and dispose on whatever type they hold.
#pragma once

#include <concepts>
#include <memory>
#include <utility>

namespace tb::fb {

// What a Ref does with an object it still holds when it lets go of it: give
// the reference back. An owner whose object must be ended first (a
// transaction rolled back, an attachment detached) names its own policy.
template <class T>
struct ReleaseReference {
  void operator()(T* object) const noexcept { object->release(); }
};

// One reference to a reference-counted object. Move-only: a moved-from Ref
// is empty, so no object is let go of twice.
template <class T, class LetGo = ReleaseReference<T>>
class Ref {
 public:
  Ref() noexcept = default;
  // Takes over a reference the caller holds (the API's factories return one).
  explicit Ref(T* adopted) noexcept : object_(adopted) {}
  Ref(Ref&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
  Ref& operator=(Ref&& other) noexcept {
    if (this != &other) reset(std::exchange(other.object_, nullptr));
    return *this;
  }
  Ref(const Ref&) = delete;
  Ref& operator=(const Ref&) = delete;
  ~Ref() { reset(); }

  // A reference of our own to an object that someone else owns as well.
  // Plain references only: a policy that ends the object would end it for
  // every other owner too.
  static Ref Share(T* object) noexcept requires std::same_as<LetGo, ReleaseReference<T>> {
    if (object) object->addRef();
    return Ref(object);
  }

  T* get() const noexcept { return object_; }
  T* operator->() const noexcept { return object_; }
  T& operator*() const noexcept { return *object_; }
  explicit operator bool() const noexcept { return object_ != nullptr; }

  // Lets go of the object held (by the policy) and takes over `adopted`.
  void reset(T* adopted = nullptr) noexcept {
    if (T* old = std::exchange(object_, adopted)) LetGo{}(old);
  }

  // For a call that ends the object (detach, rollback, free, close): when it
  // succeeds the library has taken the reference back with the object; when
  // it throws, the reference is released and the error goes on. Either way
  // the Ref is empty afterwards.
  template <class Call>
  void End(Call&& call) {
    T* object = std::exchange(object_, nullptr);
    try {
      std::forward<Call>(call)(object);
    } catch (...) {
      object->release();
      throw;
    }
  }

  // As End, but a call that throws leaves the object held: a transaction
  // whose commit failed is still open on the server and is to be rolled back.
  template <class Call>
  void EndOrKeep(Call&& call) {
    std::forward<Call>(call)(object_);
    object_ = nullptr;
  }

 private:
  T* object_ = nullptr;
};

struct DisposeObject {
  template <class T>
  void operator()(T* object) const noexcept {
    object->dispose();
  }
};

// Sole owner of a disposable object.
template <class T>
using Disposable = std::unique_ptr<T, DisposeObject>;

}  // namespace tb::fb
