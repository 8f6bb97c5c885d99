/*
 * Checks that ReadIniString reads an INI file written in code page 1251 through Win32FileSystem's
 * atomic file, and returns UTF-8. Section and key names match regardless of case, Cyrillic ones
 * included. Of two lines with the same key, the first gives the value. Trailing spaces and
 * surrounding quotes are dropped. A missing key, section or file gives the default. A second test
 * checks that a 5000-character value comes back whole.
 */
#include <gtest/gtest.h>

#include "platform/ini_file.h"
#include "platform/text.h"
#include "platform/win32/win32_file_system.h"
#include "win32_test_util.h"

namespace tb::platform {
namespace {

TEST(Win32Ini, ReadsTheSuitesFileInWindows1251) {
  // The suite writes its INI files in the ANSI code page of a Russian Windows.
  ASSERT_EQ(GetACP(), 1251u) << "the tests run with a Russian locale (scripts/test-windows)";
  test::ScratchFolder dir;
  const std::string ini = dir.Path() + "tb.ini";
  // ToCp1251 turns the UTF-8 literal into the bytes that go to disk. The reader must therefore
  // convert back to UTF-8 for the comparisons below. The two DirectoryFirebird lines differ only
  // in case and value.
  const std::string text = ToCp1251(
      "[Server]\r\n"
      "DirectoryFirebird = C:\\Программы\\Firebird\\  \r\n"
      "directoryfirebird=второй\r\n"
      "Quoted=\"в кавычках\"\r\n"
      "[Путь]\r\n"
      "Ключ=значение\r\n");
  Win32FileSystem files;
  auto f = files.CreateAtomic(ini);
  f->Append(text.data(), text.size());
  f->Commit();

  struct Case {
    std::string section, key, expected;
  } cases[] = {
      {"Server", "DirectoryFirebird", "C:\\Программы\\Firebird\\"},  // trimmed, first wins
      {"SERVER", "directoryFIREBIRD", "C:\\Программы\\Firebird\\"},
      {"Server", "Quoted", "в кавычках"},
      {"Путь", "Ключ", "значение"},
      {"Server", "Missing", "по умолчанию"},
      {"Нет", "Ключ", "по умолчанию"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ReadIniString(ini, c.section, c.key, "по умолчанию"), c.expected)
        << c.section << "/" << c.key;
  }
  // A file that does not exist also yields the default.
  EXPECT_EQ(ReadIniString(dir.Path() + "нет.ini", "Server", "DirectoryFirebird", "d"), "d");
}

TEST(Win32Ini, ALongValueIsReadWhole) {
  test::ScratchFolder dir;
  const std::string ini = dir.Path() + "long.ini";
  // A single line far longer than the other values, so the reader must not cut it at some fixed
  // size.
  const std::string value(5000, 'v');
  Win32FileSystem files;
  auto f = files.CreateAtomic(ini);
  const std::string text = "[S]\r\nK=" + value + "\r\n";
  f->Append(text.data(), text.size());
  f->Commit();
  EXPECT_EQ(ReadIniString(ini, "S", "K", ""), value);
}

}  // namespace
}  // namespace tb::platform
