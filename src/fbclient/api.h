// The one header that includes the Firebird OO API, for this folder's .cpp
// files only. Its warnings are the library's, not ours.
#pragma once

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-parameter"
#pragma GCC diagnostic ignored "-Wdeprecated-copy"
#pragma GCC diagnostic ignored "-Wclass-memaccess"
#include <firebird/Interface.h>
#pragma GCC diagnostic pop

#include "fbclient/firebird.h"

namespace tb::fb::detail {

namespace fbi = ::Firebird;

fbi::IMaster* Master();
fbi::IUtil* Util();

// A status that throws Error after a failed call: `Status st; x->call(st.get()); st.Check();`
class Status {
 public:
  Status();
  ~Status();
  Status(const Status&) = delete;
  Status& operator=(const Status&) = delete;

  fbi::CheckStatusWrapper* get() { return &wrapper_; }
  bool Failed() const;
  // Throws Error with the server's text when the last call failed.
  void Check();
  Error ToError();
  void Clear() { wrapper_.clearException(); }

 private:
  fbi::IStatus* raw_;
  fbi::CheckStatusWrapper wrapper_;
};

// Releases a reference-counted handle; null is fine.
template <typename T>
void ReleaseHandle(T*& handle) noexcept {
  if (handle) {
    handle->release();
    handle = nullptr;
  }
}

}  // namespace tb::fb::detail
