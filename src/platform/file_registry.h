// The registry kept in two files of the registry editor's export format:
// this system's registry on Linux, and the tests' registry on both systems
// (a sandbox of their own that no other test process shares).
//
//   Windows Registry Editor Version 5.00
//
//   [HKEY_LOCAL_MACHINE\SOFTWARE\Velmar\Тамбрис\7.00]
//   "DirProgram"="/opt/tambris/prog/"
//   "typeInstall"="h"
//
//   [HKEY_CURRENT_USER\SOFTWARE\Velmar\Tambris700]
//   "ServicePack"=dword:0000000c
//
// machine.reg holds HKEY_LOCAL_MACHINE and user.reg HKEY_CURRENT_USER; the
// sections of the other hive in a file are ignored. A file is UTF-16 LE with
// its byte-order mark (as the editor writes it) or UTF-8, and is written back
// in the encoding and with the line ends it had; a new file is UTF-8. Strings
// escape "\" and the quote as \\ and \". Lines that do not parse are passed
// over (and kept when the file is rewritten); a file whose first line is not
// the header above, or that is not valid UTF-16 after its mark, is no
// registry file: reading it throws FileError and it is never rewritten. A
// file that is a symbolic link is written through to the file it leads to.
#pragma once

#include <string>

#include "platform/registry.h"

namespace tb::platform {

class FileRegistry : public Registry {
 public:
  FileRegistry(std::string machineFile, std::string userFile);

  // $TAMBRIS_REGISTRY_DIR/{machine,user}.reg when set; otherwise
  // /etc/tambris/machine.reg and ${XDG_CONFIG_HOME:-~/.config}/tambris/user.reg.
  static FileRegistry FromEnvironment();

  bool KeyExists(Hive hive, std::string_view key) override;
  std::optional<RegValue> ReadValue(Hive hive, std::string_view key,
                                    std::string_view name) override;
  void WriteDword(Hive hive, std::string_view key, std::string_view name,
                  std::uint32_t value) override;

  const std::string& FileOf(Hive hive) const;
  std::string Location(Hive hive) const override { return FileOf(hive); }

 private:
  std::string machineFile_, userFile_;
};

// The quoted form of a name or string value in a .reg file.
std::string RegQuote(std::string_view text);

}  // namespace tb::platform
