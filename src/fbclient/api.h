// The one header that includes the Firebird OO API, for this folder's .cpp
// files (and the tests of its owners) only. Its warnings are the library's,
// not ours.
#pragma once

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-parameter"
#pragma GCC diagnostic ignored "-Wdeprecated-copy"
#pragma GCC diagnostic ignored "-Wclass-memaccess"
#include <firebird/Interface.h>
#pragma GCC diagnostic pop

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <type_traits>

#include "fbclient/client_library.h"
#include "fbclient/firebird.h"

namespace tb::fb::detail {

namespace fbi = ::Firebird;

// What the wrapper takes for granted about the library's binary interface.
// Objects cross the library's border as a pointer to two words, the second
// the table of functions (whose second entry is the table's version): true of
// a library built by another compiler only if it is true here.
static_assert(std::is_standard_layout_v<fbi::IVersioned>);
static_assert(sizeof(fbi::IVersioned) == 2 * sizeof(void*));
static_assert(offsetof(fbi::IVersioned, cloopVTable) == sizeof(void*));
static_assert(offsetof(fbi::IVersioned::VTable, version) == sizeof(void*));
// Error vectors are read as std::intptr_t (error.h, client_library.h).
static_assert(std::is_same_v<ISC_STATUS, std::intptr_t>);
// Message buffers are filled and read with memcpy of these sizes.
static_assert(sizeof(ISC_INT64) == sizeof(std::int64_t));
static_assert(sizeof(double) == 8);
static_assert(sizeof(ISC_QUAD) == 8);
static_assert(sizeof(ISC_SHORT) == sizeof(short));            // null indicators
static_assert(sizeof(ISC_USHORT) == sizeof(unsigned short));  // VARCHAR lengths
static_assert(sizeof(FB_BOOLEAN) == 1);

// The library in use (client_library.cpp); throws Error when there is none.
ClientLibrary& Client();
// Its master interface; throws Error when the library offers none.
fbi::IMaster* Master();
fbi::IUtil* Util();

// The library's entry points, as linked (Linux) or looked up in a loaded
// fbclient.dll (Windows): the types carry the library's calling convention.
struct EntryPoints {
  decltype(&fbi::fb_get_master_interface) masterInterface = nullptr;
  decltype(&isc_sqlcode) sqlCode = nullptr;
  decltype(&fb_sqlstate) sqlState = nullptr;
};
// A ClientLibrary over the entry points; `keepAlive` is held as long as the
// library (a loaded module that the entry points point into).
std::unique_ptr<ClientLibrary> ClientLibraryOf(std::string name, EntryPoints entryPoints,
                                               std::shared_ptr<void> keepAlive = {});

// A text the library formatted (an error), in UTF-8 as the program keeps
// every text: defined by the platform's file. Windows' client gives what
// the system said in the ANSI code page and what the server said as it came.
std::string ClientText(std::string_view text);

// Whether a library is in use: LoadInstallationClient loads only once.
bool ClientLoaded();

// The library the wrapper uses until UseClientLibrary names another,
// defined by the platform's file: the linked one (posix/linked_client.cpp);
// none on Windows, where it is loaded first.
std::unique_ptr<ClientLibrary> DefaultClientLibrary();

// The status every call of the OO API is given. The API's own methods check
// it after each call and it throws Error as soon as a call fails, so no call
// site looks at a status. One status serves any number of calls.
class Status final : public fbi::BaseStatusWrapper<Status> {
 public:
  Status();
  Status(const Status&) = delete;
  Status& operator=(const Status&) = delete;

  // Called by the API after every call that takes a status.
  static void checkException(Status* status);

 private:
  Error ToError();
  // The library's status that the wrapper hands on (the base only borrows it).
  Disposable<fbi::IStatus> owned_;
};

// A parameter-block builder (DPB, TPB, SPB); it checks every call.
class Xpb {
 public:
  explicit Xpb(unsigned kind) : builder_(Util()->getXpbBuilder(&status_, kind, nullptr, 0)) {}

  Xpb& Tag(unsigned char tag) {
    builder_->insertTag(&status_, tag);
    return *this;
  }
  Xpb& Int(unsigned char tag, int value) {
    builder_->insertInt(&status_, tag, value);
    return *this;
  }
  Xpb& Byte(unsigned char tag, unsigned char value) {
    builder_->insertBytes(&status_, tag, &value, 1);
    return *this;
  }
  Xpb& String(unsigned char tag, const std::string& value) {
    builder_->insertString(&status_, tag, value.c_str());
    return *this;
  }
  unsigned Length() { return builder_->getBufferLength(&status_); }
  const unsigned char* Buffer() { return builder_->getBuffer(&status_); }

 private:
  Status status_;
  Disposable<fbi::IXpbBuilder> builder_;
};

// One of the API's calls that end an object (detach, commit, rollback,
// free, close) as a function of the object, for Ref's End and EndOrKeep:
// `handle.End(Ending(&fbi::IAttachment::detach<Status>))`.
template <class T>
auto Ending(void (T::*call)(Status*)) {
  return [call](T* object) {
    Status st;
    (object->*call)(&st);
  };
}

// EndObject's way: the ending call, and when it fails the release of the
// reference instead.
template <class T>
void EndOrRelease(T* object, void (T::*call)(Status*)) noexcept {
  try {
    Ending(call)(object);
  } catch (...) {
    object->release();
  }
}

}  // namespace tb::fb::detail
