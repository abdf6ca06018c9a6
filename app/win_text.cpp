/*
 * Converts text between UTF-8 and UTF-16 for Windows calls, and turns Win32 error codes into log
 * text. Both converters first ask the API for the needed length, then convert into a buffer of
 * exactly that size, and return an empty string on any failure. win32_error_text formats the
 * number, then adds a message from system_message, which lets FormatMessageW allocate the buffer
 * and frees it with LocalFree.
 */
#include "app/win_text.hpp"

#include <windows.h>

namespace zelvo::launcher {

std::wstring utf8_to_utf16(const std::string& text) {
  if (text.empty()) return {};
  const int size = static_cast<int>(text.size());
  const int length = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), size, nullptr, 0);
  if (length <= 0) return {};
  std::wstring out(static_cast<std::size_t>(length), L'\0');
  if (::MultiByteToWideChar(CP_UTF8, 0, text.data(), size, out.data(), length) != length) return {};
  return out;
}

std::string utf16_to_utf8(const std::wstring& text) {
  if (text.empty()) return {};
  const int size = static_cast<int>(text.size());
  const int length = ::WideCharToMultiByte(CP_UTF8, 0, text.data(), size, nullptr, 0, nullptr, nullptr);
  if (length <= 0) return {};
  std::string out(static_cast<std::size_t>(length), '\0');
  if (::WideCharToMultiByte(CP_UTF8, 0, text.data(), size, out.data(), length, nullptr, nullptr) !=
      length) {
    return {};
  }
  return out;
}

namespace {

std::wstring system_message(DWORD code, DWORD language) {
  wchar_t* buffer = nullptr;
  const DWORD flags =
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS;
  const DWORD length = ::FormatMessageW(flags, nullptr, code, language,
                                        reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::wstring message;
  // FormatMessageW returns a length without the terminating null; zero means there is no message
  // for this code and language, and the buffer is freed whether or not text came back.
  if (length > 0 && buffer != nullptr) message.assign(buffer, length);
  if (buffer != nullptr) ::LocalFree(buffer);
  return message;
}

}  // namespace

std::string win32_error_text(unsigned long code) {
  if (code == 0) return "unknown error";
  std::string text = "Win32 error " + std::to_string(code);
  // The log is English; a system without English messages gives its own.
  std::wstring message = system_message(code, MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US));
  if (message.empty()) message = system_message(code, MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT));
  // Trailing CR, LF and spaces are trimmed so the message in parentheses stays on one line of the
  // log.
  while (!message.empty() &&
         (message.back() == L'\r' || message.back() == L'\n' || message.back() == L' ')) {
    message.pop_back();
  }
  if (!message.empty()) text += " (" + utf16_to_utf8(message) + ")";
  return text;
}

}  // namespace zelvo::launcher
