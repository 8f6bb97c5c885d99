/*
 * Tests FileRegistry, which keeps each hive in a text file in the registry editor's export format.
 * Reads find keys and value names without regard to Latin or Cyrillic letter case, decode string
 * escapes and dword hex, and pass over lines they cannot parse. A write replaces or adds one dword
 * line and keeps every other line, the encoding and the line ends as they were. A file that did
 * not read cleanly is never rewritten. Each fixture test builds a fresh TestEnv and takes both
 * hive paths from it.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "platform/file_registry.h"
#include "platform/text.h"
#include "support/test_env.h"

namespace tb::platform {
namespace {

// The trailing backslash is tested on purpose: the section headers in these files carry none, and
// keys given with or without it find the same section.
constexpr std::string_view kKey = "SOFTWARE\\Velmar\\Тамбрис\\7.00\\";

// Members are initialized in declaration order, so t exists before reg binds to its registry and
// before the two hive paths are taken from it.
class RegistryTest : public testing::Test {
 protected:
  test::TestEnv t;
  FileRegistry& reg = *t.Registry;
  std::string machine = reg.FileOf(Hive::LocalMachine);
  std::string user = reg.FileOf(Hive::CurrentUser);
};

TEST_F(RegistryTest, ReadsStringsAndDwordsWithEscapesAndAnyLetterCase) {
  t.WriteMachineReg(
      "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Velmar\\Тамбрис\\7.00]\r\n"
      "\"DirProgram\"=\"C:\\\\Prog\\\\\"\r\n"
      "\"Quote\"=\"say \\\"hi\\\"\"\r\n"
      "\"Путь\"=\"/данные/\"\r\n"
      "\"Level\"=dword:0000000c\r\n"
      "\"Big\"=dword:FFFFFFFF\r\n");
  EXPECT_TRUE(reg.KeyExists(Hive::LocalMachine, kKey));
  // Case folding covers Cyrillic as well as Latin: ТАМБРИС finds the section spelt Тамбрис, and
  // dirprogram finds DirProgram.
  EXPECT_TRUE(reg.KeyExists(Hive::LocalMachine, "software\\velmar\\ТАМБРИС\\7.00"));
  EXPECT_FALSE(reg.KeyExists(Hive::CurrentUser, kKey)) << "hives are separate files";
  EXPECT_FALSE(reg.KeyExists(Hive::LocalMachine, "SOFTWARE\\Velmar"))
      << "a parent of a section is no key of its own";

  EXPECT_EQ(reg.ReadValue(Hive::LocalMachine, kKey, "dirprogram"), RegValue{"C:\\Prog\\"});
  EXPECT_EQ(reg.ReadValue(Hive::LocalMachine, kKey, "Quote"), RegValue{"say \"hi\""});
  EXPECT_EQ(reg.ReadValue(Hive::LocalMachine, "SOFTWARE\\VELMAR\\тамбрис\\7.00", "ПУТЬ"),
            RegValue{"/данные/"});
  // Dwords are hex: 0000000c gives 12, and FFFFFFFF in capitals gives 4294967295, the largest
  // 32-bit value.
  EXPECT_EQ(reg.ReadValue(Hive::LocalMachine, kKey, "Level"), RegValue{12u});
  EXPECT_EQ(reg.ReadValue(Hive::LocalMachine, kKey, "Big"), RegValue{0xFFFFFFFFu});
  // An absent value is an empty optional, not an error.
  EXPECT_EQ(reg.ReadValue(Hive::LocalMachine, kKey, "Missing"), std::nullopt);
}

// Nothing has been written to either hive file here, so lookups give no key and no value rather
// than an error.
TEST_F(RegistryTest, MissingFileHasNoKeys) {
  EXPECT_FALSE(reg.KeyExists(Hive::LocalMachine, kKey));
  EXPECT_EQ(reg.ReadValue(Hive::CurrentUser, "SOFTWARE\\Velmar\\Tambris700", "Build"),
            std::nullopt);
}

// Each bad line is skipped on its own: an unclosed quote, a name without "=", a dword of 11 hex
// digits that cannot fit 32 bits, non-hex digits, and the hex: type. The last line is two bytes
// that are not UTF-8.
TEST_F(RegistryTest, MalformedLinesArePassedOver) {
  t.WriteMachineReg(
      "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Velmar\\Тамбрис\\7.00]\n"
      "\"Open\"=\"no closing quote\n"
      "garbage without quotes\n"
      "\"NoValue\"\n"
      "\"BadDword\"=dword:12345678901\n"
      "\"NotHex\"=dword:zz\n"
      "\"Binary\"=hex:01,02\n"
      "[unterminated section\n"
      "\"Good\"=\"yes\"\n"
      "\xff\xfe\n");
  for (const char* name : {"Open", "NoValue", "BadDword", "NotHex", "Binary"}) {
    EXPECT_EQ(reg.ReadValue(Hive::LocalMachine, kKey, name), std::nullopt) << name;
  }
  // "[unterminated section" is no section header, so "Good" still belongs to the key.
  EXPECT_EQ(reg.ReadValue(Hive::LocalMachine, kKey, "Good"), RegValue{"yes"});
}

// A write to a hive with no file creates it with the header, a blank line, the section without the
// trailing backslash given, and the values in the order written, with LF line ends and eight
// lowercase hex digits.
TEST_F(RegistryTest, WriteCreatesTheFileAndKeyAndReadsBack) {
  const std::string key = "SOFTWARE\\Velmar\\Tambris700\\";
  reg.WriteDword(Hive::CurrentUser, key, "ServicePack", 12);
  reg.WriteDword(Hive::CurrentUser, key, "Build", 0);
  EXPECT_EQ(reg.ReadValue(Hive::CurrentUser, key, "ServicePack"), RegValue{12u});
  // Value names match without case, so BUILD finds Build.
  EXPECT_EQ(reg.ReadValue(Hive::CurrentUser, key, "BUILD"), RegValue{0u});
  EXPECT_EQ(test::TestEnv::ReadFile(user),
            "Windows Registry Editor Version 5.00\n\n"
            "[HKEY_CURRENT_USER\\SOFTWARE\\Velmar\\Tambris700]\n"
            "\"ServicePack\"=dword:0000000c\n"
            "\"Build\"=dword:00000000\n");
}

// The old ServicePack line holds a string under a differently cased name; a dword write replaces
// it whatever its type.
TEST_F(RegistryTest, WriteReplacesInPlaceAndKeepsEverythingElse) {
  t.WriteUserReg(
      "[HKEY_CURRENT_USER\\Software\\Velmar\\Tambris700]\n"
      "\"servicepack\"=\"a string where a number belongs\"\n"
      "odd line kept as it is\n"
      "\"Other\"=\"C:\\\\x\"\n"
      "\n"
      "[HKEY_CURRENT_USER\\Software\\Другое]\n"
      "\"Имя\"=dword:00000001\n");
  // The replaced line takes the name as the caller spelt it (servicepack becomes ServicePack, Имя
  // becomes имя), while the section header keeps the file's spelling. Build is new to its section,
  // so it goes after the section's last line and before the blank line that ends it.
  reg.WriteDword(Hive::CurrentUser, "SOFTWARE\\Velmar\\Tambris700", "ServicePack", 0xFFFFFFFF);
  reg.WriteDword(Hive::CurrentUser, "SOFTWARE\\Velmar\\Tambris700", "Build", 3);
  reg.WriteDword(Hive::CurrentUser, "Software\\ДРУГОЕ", "имя", 2);
  EXPECT_EQ(test::TestEnv::ReadFile(user),
            "Windows Registry Editor Version 5.00\n\n"
            "[HKEY_CURRENT_USER\\Software\\Velmar\\Tambris700]\n"
            "\"ServicePack\"=dword:ffffffff\n"
            "odd line kept as it is\n"
            "\"Other\"=\"C:\\\\x\"\n"
            "\"Build\"=dword:00000003\n"
            "\n"
            "[HKEY_CURRENT_USER\\Software\\Другое]\n"
            "\"имя\"=dword:00000002\n");
  // Nothing but the file itself is left in the folder: the temporary was renamed.
  int entries = 0;
  // Every entry is counted, folders too, so a leftover of any kind raises the count above one.
  for ([[maybe_unused]] auto& e :
       std::filesystem::directory_iterator(std::filesystem::path(user).parent_path())) {
    ++entries;
  }
  EXPECT_EQ(entries, 1);
}

TEST_F(RegistryTest, AFileThatCannotBeWrittenIsAnError) {
  // A plain file named blocker stands where the user hive's folder would have to be, so nothing
  // can be created beneath it and the write throws.
  t.WriteFile(t.Path("blocker"), "a file where a folder should be");
  FileRegistry blocked(t.Path("machine.reg"), t.Path("blocker/user.reg"));
  EXPECT_THROW(blocked.WriteDword(Hive::CurrentUser, "K", "V", 1), RegistryError);
}

TEST_F(RegistryTest, AFileThatCannotBeReadIsAnErrorAndNeverReplaced) {
  // Reads of /proc/self/mem at its start fail, even for root.
  ASSERT_EQ(symlink("/proc/self/mem", user.c_str()), 0);
  EXPECT_THROW(reg.ReadValue(Hive::CurrentUser, "K", "V"), FileError);
  // The read fails with FileError, and the same failure met during a write is reported as
  // RegistryError.
  EXPECT_THROW(reg.WriteDword(Hive::CurrentUser, "K", "V", 1), RegistryError);
  EXPECT_TRUE(std::filesystem::is_symlink(user)) << "the unreadable file was not replaced";
}

// The registry editor's own export is UTF-16 LE with a byte-order mark and
// CR LF line ends; a file comes back in the form it had, changed only where
// the value is written.
TEST_F(RegistryTest, WritesBackInTheEncodingAndLineEndsTheFileHad) {
  // Both texts use CR LF throughout. After the writes, ServicePack changes in place from 00000007
  // to 0000000c, Build is appended, and every other byte stays the same.
  const std::string body =
      "Windows Registry Editor Version 5.00\r\n\r\n"
      "[HKEY_CURRENT_USER\\SOFTWARE\\Velmar\\Tambris700]\r\n"
      "\"Путь\"=\"C:\\\\Тамбрис\\\\\"\r\n"
      "\"ServicePack\"=dword:00000007\r\n";
  const std::string after =
      "Windows Registry Editor Version 5.00\r\n\r\n"
      "[HKEY_CURRENT_USER\\SOFTWARE\\Velmar\\Tambris700]\r\n"
      "\"Путь\"=\"C:\\\\Тамбрис\\\\\"\r\n"
      "\"ServicePack\"=dword:0000000c\r\n"
      "\"Build\"=dword:00000002\r\n";
  // The same hive text is stored in each encoding, read with lowercase Latin and Cyrillic names,
  // then written twice. The file must equal the expected text in that same encoding.
  for (const TextEncoding encoding :
       {TextEncoding::Utf16Le, TextEncoding::Utf8Bom, TextEncoding::Utf8}) {
    SCOPED_TRACE(static_cast<int>(encoding));
    t.WriteFile(user, *EncodeFileText(body, encoding));
    EXPECT_EQ(reg.ReadValue(Hive::CurrentUser, "software\\velmar\\tambris700", "путь"),
              RegValue{"C:\\Тамбрис\\"});
    reg.WriteDword(Hive::CurrentUser, "SOFTWARE\\Velmar\\Tambris700", "ServicePack", 12);
    reg.WriteDword(Hive::CurrentUser, "SOFTWARE\\Velmar\\Tambris700", "Build", 2);
    EXPECT_EQ(test::TestEnv::ReadFile(user), *EncodeFileText(after, encoding));
  }
}

// The user hive is a symbolic link to a file of mode 0600. The write must change the target, leave
// the link in place and keep the target's mode.
TEST_F(RegistryTest, ALinkedUserFileIsWrittenThroughWithItsMode) {
  const std::string real = t.Path("home/tambris/user.reg");
  t.WriteFile(real, "Windows Registry Editor Version 5.00\n");
  ASSERT_EQ(chmod(real.c_str(), 0600), 0);
  ASSERT_EQ(symlink(real.c_str(), user.c_str()), 0);
  reg.WriteDword(Hive::CurrentUser, "SOFTWARE\\Velmar\\Tambris700", "Build", 3);
  EXPECT_TRUE(std::filesystem::is_symlink(user));
  EXPECT_EQ(reg.ReadValue(Hive::CurrentUser, "SOFTWARE\\Velmar\\Tambris700", "Build"),
            RegValue{3u});
  struct stat st {};
  ASSERT_EQ(stat(real.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
}

// A file this port cannot read exactly is no registry file: reading it is an
// error naming it, and a write leaves it byte for byte as it was.
TEST_F(RegistryTest, AFileThatDoesNotParseIsAnErrorAndNeverRewritten) {
  // The ELF bytes are split into two literals because in one literal the E and F would be read as
  // more hex digits of \x7f. The UTF-16 cases are an odd byte count after the FF FE mark, the high
  // surrogate D800 followed by "i" instead of a low surrogate, and the big-endian mark FE FF.
  const struct {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"no header", "[HKEY_CURRENT_USER\\SOFTWARE\\Velmar\\Tambris700]\n\"Build\"=dword:1\n"},
      {"another program's file",
       "\x7f"
       "ELF\x02\x01\x01"},
      {"UTF-16 cut in half", std::string("\xFF\xFEW\x00i\x00n", 7)},
      {"UTF-16 with a lone surrogate", std::string("\xFF\xFEW\x00\x00\xD8i\x00", 8)},
      {"UTF-16 big-endian", std::string("\xFE\xFF\x00W\x00i", 6)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    t.WriteFile(user, c.bytes);
    // KeyExists itself must throw, and the FileError's message must contain the hive's path.
    try {
      reg.KeyExists(Hive::CurrentUser, "SOFTWARE\\Velmar\\Tambris700");
      ADD_FAILURE() << "no error";
    } catch (const FileError& e) {
      EXPECT_THAT(e.what(), ::testing::HasSubstr(user));
    }
    // A write over such a file throws RegistryError, and the next check shows its bytes are
    // untouched.
    EXPECT_THROW(reg.WriteDword(Hive::CurrentUser, "SOFTWARE\\Velmar\\Tambris700", "Build", 1),
                 RegistryError);
    EXPECT_EQ(test::TestEnv::ReadFile(user), c.bytes);
  }
  // An empty or blank file is a hive without keys, and can be written.
  t.WriteFile(user, "\r\n");
  // Unlike the headerless file above, blank content is accepted without a header: the write below
  // succeeds and its value reads back.
  EXPECT_FALSE(reg.KeyExists(Hive::CurrentUser, "SOFTWARE\\Velmar\\Tambris700"));
  reg.WriteDword(Hive::CurrentUser, "SOFTWARE\\Velmar\\Tambris700", "Build", 1);
  EXPECT_EQ(reg.ReadValue(Hive::CurrentUser, "SOFTWARE\\Velmar\\Tambris700", "Build"),
            RegValue{1u});
}

// FromEnvironment uses TAMBRIS_REGISTRY_DIR for both hives when it is set. Without it the machine
// hive is under /etc/tambris and the user hive under $XDG_CONFIG_HOME/tambris.
TEST(RegistryLocation, EnvironmentVariablesChooseTheFolder) {
  test::TestEnv t;  // points TAMBRIS_REGISTRY_DIR at its registry folder
  FileRegistry fromEnv = FileRegistry::FromEnvironment();
  EXPECT_EQ(fromEnv.FileOf(Hive::LocalMachine), t.Path("registry/machine.reg"));
  EXPECT_EQ(fromEnv.FileOf(Hive::CurrentUser), t.Path("registry/user.reg"));

  unsetenv("TAMBRIS_REGISTRY_DIR");
  // getenv's result is copied into a string before setenv, which may replace the variable's
  // storage. The copy is used to restore the old value at the end.
  std::string savedXdg = getenv("XDG_CONFIG_HOME") ? getenv("XDG_CONFIG_HOME") : "";
  setenv("XDG_CONFIG_HOME", "/x/conf", 1);
  FileRegistry system = FileRegistry::FromEnvironment();
  EXPECT_EQ(system.FileOf(Hive::LocalMachine), "/etc/tambris/machine.reg");
  EXPECT_EQ(system.FileOf(Hive::CurrentUser), "/x/conf/tambris/user.reg");
  if (savedXdg.empty()) {
    unsetenv("XDG_CONFIG_HOME");
  } else {
    setenv("XDG_CONFIG_HOME", savedXdg.c_str(), 1);
  }
}

}  // namespace
}  // namespace tb::platform
