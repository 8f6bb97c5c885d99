#include <gtest/gtest.h>

#include "platform/win32/win32_registry.h"
#include "platform/win32/windows_api.h"

namespace tb::platform {
namespace {

// A key of this test alone, in both hives, removed before and after.
class RegistrySandbox : public ::testing::Test {
 protected:
  const std::string key =
      "SOFTWARE\\TbTest" + std::to_string(GetCurrentProcessId()) + "\\Веламар\\Тамбрис\\7.00";
  void SetUp() override { Clean(); }
  void TearDown() override { Clean(); }

  void Clean() {
    const std::wstring sandbox = L"TbTest" + std::to_wstring(GetCurrentProcessId());
    for (HKEY root : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER}) {
      for (REGSAM view : {KEY_WOW64_32KEY, KEY_WOW64_64KEY}) {
        HKEY software = nullptr;
        if (RegOpenKeyExW(root, L"SOFTWARE", 0, KEY_ALL_ACCESS | view, &software) ==
            ERROR_SUCCESS) {
          RegDeleteTreeW(software, sandbox.c_str());
          RegCloseKey(software);
        }
      }
    }
  }

  // Writes a string value as the suite's installer does, straight through the API.
  void PutString(HKEY root, const std::string& name, const std::string& value,
                 DWORD type = REG_SZ) {
    HKEY k = nullptr;
    ASSERT_EQ(RegCreateKeyExW(root, win32::Wide(key).c_str(), 0, nullptr, 0,
                              KEY_SET_VALUE | KEY_WOW64_32KEY, nullptr, &k, nullptr),
              ERROR_SUCCESS);
    const std::wstring v = win32::Wide(value);
    RegSetValueExW(k, win32::Wide(name).c_str(), 0, type, reinterpret_cast<const BYTE*>(v.c_str()),
                   static_cast<DWORD>((v.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(k);
  }

  bool ExistsInView(HKEY root, REGSAM view) {
    HKEY k = nullptr;
    if (RegOpenKeyExW(root, win32::Wide(key).c_str(), 0, KEY_READ | view, &k) != ERROR_SUCCESS) {
      return false;
    }
    RegCloseKey(k);
    return true;
  }

  Win32Registry registry;
};

TEST_F(RegistrySandbox, CyrillicNamesRoundTripInBothHives) {
  for (Hive hive : {Hive::LocalMachine, Hive::CurrentUser}) {
    SCOPED_TRACE(hive == Hive::LocalMachine ? "HKLM" : "HKCU");
    EXPECT_FALSE(registry.KeyExists(hive, key));
    registry.WriteDword(hive, key, "ПакетОбновления", 12);
    EXPECT_TRUE(registry.KeyExists(hive, key));
    EXPECT_TRUE(registry.KeyExists(hive, key + "\\"));  // a trailing separator is ignored
    EXPECT_EQ(registry.ReadValue(hive, key, "ПакетОбновления"), RegValue(std::uint32_t{12}));
    // Names compare without regard to case, Cyrillic ones as well.
    EXPECT_EQ(registry.ReadValue(hive, key, "пакетобновления"), RegValue(std::uint32_t{12}));
    registry.WriteDword(hive, key, "ПакетОбновления", 0xFFFFFFFFu);
    EXPECT_EQ(registry.ReadValue(hive, key, "ПакетОбновления"),
              RegValue(std::uint32_t{0xFFFFFFFFu}));
    EXPECT_EQ(registry.ReadValue(hive, key, "НетТакого"), std::nullopt);
    EXPECT_EQ(registry.ReadValue(hive, key + "\\Нет", "ПакетОбновления"), std::nullopt);
  }
}

TEST_F(RegistrySandbox, StringsComeBackAsUtf8) {
  PutString(HKEY_LOCAL_MACHINE, "DirProgram", "C:\\Тамбрис\\Программа\\");
  PutString(HKEY_LOCAL_MACHINE, "Пусто", "");
  EXPECT_EQ(registry.ReadValue(Hive::LocalMachine, key, "DirProgram"),
            RegValue(std::string("C:\\Тамбрис\\Программа\\")));
  EXPECT_EQ(registry.ReadValue(Hive::LocalMachine, key, "Пусто"), RegValue(std::string()));
}

// An installer that names its folders by the environment writes them as
// expandable strings; a plain string keeps its percent signs.
TEST_F(RegistrySandbox, ExpandableStringsAreExpanded) {
  ASSERT_TRUE(SetEnvironmentVariableW(L"TB_TEST_ROOT", L"D:\\Данные"));
  const struct {
    const char* stored;
    DWORD type;
    const char* read;
  } cases[] = {
      {"%TB_TEST_ROOT%\\Тамбрис\\", REG_EXPAND_SZ, "D:\\Данные\\Тамбрис\\"},
      {"%TB_TEST_ROOT%\\Тамбрис\\", REG_SZ, "%TB_TEST_ROOT%\\Тамбрис\\"},
      {"%TB_TEST_UNSET%\\x", REG_EXPAND_SZ, "%TB_TEST_UNSET%\\x"},
      {"C:\\Тамбрис", REG_EXPAND_SZ, "C:\\Тамбрис"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stored);
    PutString(HKEY_CURRENT_USER, "Dir", c.stored, c.type);
    EXPECT_EQ(registry.ReadValue(Hive::CurrentUser, key, "Dir"), RegValue(std::string(c.read)));
  }
  SetEnvironmentVariableW(L"TB_TEST_ROOT", nullptr);
}

TEST_F(RegistrySandbox, MachineKeysLiveInThe32BitView) {
  registry.WriteDword(Hive::LocalMachine, key, "ServicePack", 1);
  EXPECT_TRUE(ExistsInView(HKEY_LOCAL_MACHINE, KEY_WOW64_32KEY));
#ifdef _WIN64
  // A 64-bit program that forgot the view would read and write elsewhere.
  EXPECT_FALSE(ExistsInView(HKEY_LOCAL_MACHINE, KEY_WOW64_64KEY));
#endif
}

TEST_F(RegistrySandbox, AFailedWriteThrows) {
  // A value below a key whose name Windows refuses (too long) cannot be written.
  const std::string tooLong = key + "\\" + std::string(300, 'x');
  EXPECT_THROW(registry.WriteDword(Hive::CurrentUser, tooLong, "v", 1), RegistryError);
}

}  // namespace
}  // namespace tb::platform
