#pragma once

#include <string>

namespace zelvo::launcher {

// The launcher keeps UTF-8 everywhere; these convert at each Windows call.
// A failed conversion gives an empty string.
std::wstring utf8_to_utf16(const std::string& text);
std::string utf16_to_utf8(const std::wstring& text);

// "Win32 error <code> (<system message>)", the message left out when the
// system has none (WinHTTP codes from 12000 on); "unknown error" for 0.
// English where the system has English messages, else the user's language.
std::string win32_error_text(unsigned long code);

}  // namespace zelvo::launcher
