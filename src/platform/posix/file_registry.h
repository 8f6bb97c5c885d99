// The registry kept in two files of the registry editor's export format:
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
// sections of the other hive in a file are ignored. Text is UTF-8; strings
// escape "\" and the quote as \\ and \". Lines that do not parse are passed
// over (and kept when the file is rewritten).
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

 private:
  std::string machineFile_, userFile_;
};

// The quoted form of a name or string value in a .reg file.
std::string RegQuote(std::string_view text);

}  // namespace tb::platform
