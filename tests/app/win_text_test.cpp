// Windows only: the UTF-8/UTF-16 conversions and the texts of Win32 errors.
#include "app/win_text.hpp"

#include <windows.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/os.hpp"
#include "tests/support/temp_dir.hpp"

namespace zelvo::launcher {
namespace {

TEST(Utf16, RoundTripsEveryPlane) {
  struct Case {
    std::string utf8;
    std::wstring utf16;
  };
  const std::vector<Case> cases = {
      {"", L""},
      {"gta_sa.exe", L"gta_sa.exe"},
      {"C:/Пользователи/Игрок", L"C:/\u041f\u043e\u043b\u044c\u0437\u043e\u0432\u0430\u0442\u0435\u043b\u0438/\u0418\u0433\u0440\u043e\u043a"},
      // Outside the basic plane: a surrogate pair in UTF-16.
      {"\xF0\x9F\x8E\xAE", L"\xD83C\xDFAE"},
      {std::string("a\0b", 3), std::wstring(L"a\0b", 3)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(utf8_to_utf16(c.utf8), c.utf16) << c.utf8;
    EXPECT_EQ(utf16_to_utf8(c.utf16), c.utf8) << c.utf8;
  }
  // Broken input is replaced, never dropped silently into a wrong name.
  EXPECT_EQ(utf8_to_utf16("ok\xFF"), L"ok\xFFFD");
}

TEST(Win32ErrorText, NumberAndSystemMessage) {
  EXPECT_EQ(win32_error_text(0), "unknown error");
  // Wine's and each Windows language's texts differ: only the form is fixed.
  const std::string denied = win32_error_text(ERROR_ACCESS_DENIED);
  ASSERT_EQ(denied.rfind("Win32 error 5 (", 0), 0u) << denied;
  EXPECT_EQ(denied.back(), ')');
  EXPECT_EQ(denied.find_first_of("\r\n"), std::string::npos) << denied;
  // WinHTTP codes have no system message.
  EXPECT_EQ(win32_error_text(12002), "Win32 error 12002");
  EXPECT_EQ(win32_error_text(4294967295UL).rfind("Win32 error 4294967295", 0), 0u);
}

TEST(WindowsFiles, FileTimesAreSecondsSince1970) {
  test::TempDir dir;
  const std::string path = dir.file("файл.dat");
  test::write_text_file(path, "12345");
  HANDLE file = ::CreateFileW(utf8_to_utf16(path).c_str(), FILE_WRITE_ATTRIBUTES, 0, nullptr,
                              OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  // 2023-11-14 22:13:20 UTC plus 0.9 s: the fraction is cut, not rounded.
  const ULONGLONG ticks = 1700000000ULL * 10000000ULL + 116444736000000000ULL + 9000000ULL;
  const FILETIME time{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
  ASSERT_TRUE(::SetFileTime(file, nullptr, nullptr, &time));
  ::CloseHandle(file);
  std::int64_t size = 0;
  std::int64_t mtime = 0;
  ASSERT_TRUE(file_stat(path, size, mtime));
  EXPECT_EQ(size, 5);
  EXPECT_EQ(mtime, 1700000000);
}

}  // namespace
}  // namespace zelvo::launcher
