// What the tests of the Windows services share: a scratch folder of their own
// with a Cyrillic name, removed afterwards.
#pragma once

#include <string>

#include "platform/win32/windows_api.h"

namespace tb::platform::test {

// Path() ends with "\".
class ScratchFolder {
 public:
  ScratchFolder();
  ~ScratchFolder();
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

}  // namespace tb::platform::test
