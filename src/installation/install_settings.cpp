/*
 * Reads the suite's registry keys into the shared settings. ReadInstallSettings checks the
 * machine-wide installation key in stages: key present, three values present, all strings,
 * typeInstall acceptable for the variant, folders non-empty. It writes env().Setting only after
 * every stage passes, so a refusal leaves earlier settings as they were. The log path it derives
 * uses StartYear, which must already be set. The other functions read the Dispek and per-user keys
 * and choose the INI file from DirProgram.
 */
#include "installation/install_settings.h"

#include <fmt/format.h>

#include "installation/env.h"
#include "platform/paths.h"

namespace tb {
namespace {

using platform::Hive;
using platform::InFolder;
using platform::WithSeparator;

// Characters, not bytes: the registry keeps text as UTF-8 here, so a
// Cyrillic letter is two bytes and still one character, as on Windows.
std::size_t CharacterCount(std::string_view utf8) {
  std::size_t n = 0;
  for (unsigned char c : utf8) {
    // Counts each byte that is not a UTF-8 continuation byte (10xxxxxx): "h" gives 1, a two-byte
    // Cyrillic letter gives 1, "dfhs" gives 4.
    if ((c & 0xC0) != 0x80) ++n;
  }
  return n;
}

}  // namespace

std::string InstallKeyName() {
  std::string_view key = kInstallKey;
  // Drops the constant's trailing backslash, so the shown name ends at "7.00".
  if (key.ends_with('\\')) key.remove_suffix(1);
  std::string name = "HKEY_LOCAL_MACHINE\\" + std::string(key);
  // An empty location means the hive has no file to name, and then no file part is added.
  if (const std::string file = env().Registry->Location(Hive::LocalMachine); !file.empty())
    name += " (файл " + file + ")";
  return name;
}

InstallRegistryState ReadInstallSettings(std::string_view variant, std::string* why) {
  std::string ignored;
  // Without a caller's string, the reasons go into a local one and are discarded.
  std::string& said = why ? *why : ignored;
  const auto missing = [&](std::string text) {
    said = std::move(text);
    return InstallRegistryState::Missing;
  };
  const auto broken = [&](std::string text) {
    said = std::move(text);
    return InstallRegistryState::Broken;
  };
  platform::Registry* reg = env().Registry;
  // No registry service at all is reported as a missing installation, not a broken one.
  if (!reg) return missing("Реестр недоступен");
  if (!reg->KeyExists(Hive::LocalMachine, kInstallKey))
    return missing("Нет раздела " + InstallKeyName());
  auto program = reg->ReadValue(Hive::LocalMachine, kInstallKey, "DirProgram");
  auto base = reg->ReadValue(Hive::LocalMachine, kInstallKey, "DirBase");
  auto type = reg->ReadValue(Hive::LocalMachine, kInstallKey, "typeInstall");
  for (const auto& [value, name] : {std::pair{&program, "DirProgram"}, std::pair{&base, "DirBase"},
                                    std::pair{&type, "typeInstall"}}) {
    // All three values are checked for presence before any is checked for type, so an absent value
    // is reported ahead of a wrongly typed one.
    if (!*value)
      return missing(fmt::format("Нет значения {} в разделе {}", name, InstallKeyName()));
  }

  // A value of another type, or an empty folder (which has no last character
  // for the separator rule), is a damaged installation, not a missing one.
  const auto* programText = std::get_if<std::string>(&*program);
  const auto* baseText = std::get_if<std::string>(&*base);
  const auto* typeText = std::get_if<std::string>(&*type);
  for (const auto& [text, name] :
       {std::pair{programText, "DirProgram"}, std::pair{baseText, "DirBase"},
        std::pair{typeText, "typeInstall"}}) {
    if (!text)
      return broken(fmt::format("Значение {} в разделе {} не строка", name, InstallKeyName()));
  }

  std::string installType;
  const std::string& t = *typeText;
  const auto notThisKind = [&] {
    return missing(fmt::format(
        "Значение typeInstall \"{}\" в разделе {} не подходит{}", t, InstallKeyName(),
        variant.empty() ? std::string() : " для варианта \"" + std::string(variant) + "\""));
  };
  // Worked cases: "dfhs" suits any variant and becomes that variant ("h" when none is given). A
  // single character is taken as it stands for no variant or "h". For variant "d", only "d"
  // passes. "dd" or an empty value fail as not this kind, because their character count is not 1.
  if (t == "dfhs") {
    installType = variant.empty() ? "h" : std::string(variant);
  } else if (CharacterCount(t) != 1) {
    return notThisKind();
  } else if (variant.empty() || variant == "h") {
    installType = t;
  } else if (t == variant) {
    installType = std::string(variant);
  } else {
    return notThisKind();
  }

  for (const auto& [text, name] :
       {std::pair{programText, "DirProgram"}, std::pair{baseText, "DirBase"}}) {
    // Emptiness is checked only after the type decision, so an unsuitable typeInstall is reported
    // as Missing even when a folder is also empty.
    if (text->empty())
      return broken(fmt::format("Значение {} в разделе {} пусто", name, InstallKeyName()));
  }

  TtbSetting& s = env().Setting;
  s.InstallType = installType;
  s.Dir.DirProgram = WithSeparator(*programText);
  s.Dir.DirBase = WithSeparator(*baseText);
  // Every derived folder hangs off DirBase: DirInfo lies under DirVersion, which lies under
  // DirBase, so the log follows DirBase.
  s.Dir.DirSuiteData = InFolder(s.Dir.DirBase, "Tambris700/");
  s.Dir.DirVersion = InFolder(s.Dir.DirBase, "Версия/700/");
  s.Dir.DirInfo = InFolder(s.Dir.DirVersion, "Info/");
  // One log per StartYear: a run started in another year writes to another file.
  s.File.LogFile = fmt::format("{}Register {}.log", s.Dir.DirInfo, s.StartYear);
  return InstallRegistryState::Usable;
}

bool ReadInstallRegistry(std::string_view variant) {
  return ReadInstallSettings(variant) == InstallRegistryState::Usable;
}

std::string ReadDispekValue(std::string_view name) {
  auto v = env().Registry->ReadValue(Hive::LocalMachine, kDispekKey, name);
  if (!v) return {};
  if (const auto* text = std::get_if<std::string>(&*v)) return *text;
  // A value that is there but is no string cannot be read as one: taking it
  // for an empty one would point every database path somewhere else.
  throw platform::RegistryError(
      fmt::format("Значение {} в HKEY_LOCAL_MACHINE\\{} не строка", name, kDispekKey));
}

std::int32_t ReadUserInteger(std::string_view subkey, std::string_view name) {
  try {
    auto v = env().Registry->ReadValue(Hive::CurrentUser,
                                       std::string(kUserKey) + std::string(subkey), name);
    // Absence, a read error and a non-DWORD value all give 0, so a caller cannot tell an unset
    // value from a stored 0.
    if (!v) return 0;
    // A DWORD above 2147483647 comes back negative: 4294967295 gives -1.
    if (const auto* n = std::get_if<std::uint32_t>(&*v)) return static_cast<std::int32_t>(*n);
    return 0;
  } catch (const std::exception&) {
    return 0;
  }
}

void WriteUserInteger(std::string_view subkey, std::string_view name, std::int32_t value) {
  // A negative value is stored as its unsigned bit pattern: -1 is written as 4294967295, which
  // ReadUserInteger turns back into -1.
  env().Registry->WriteDword(Hive::CurrentUser, std::string(kUserKey) + std::string(subkey), name,
                             static_cast<std::uint32_t>(value));
}

std::string IniFileName() {
  const TtbSetting& s = env().Setting;
  if (s.DiagnosticMode) {
    // Example: InstallationNumber 12 in diagnostic mode gives DirProgram + "tb_12.ini".
    return fmt::format("{}tb_{}.ini", s.Dir.DirProgram, env().InstallationNumber);
  }
  return s.Dir.DirProgram + "tb.ini";
}

}  // namespace tb
