#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace zelvo::launcher::test {

// Keys as a player types them, through the system's input queue into the
// window that has the focus.

// A key's stroke, down and up: a virtual key, or (vk 0) a character of any
// script.
void add_stroke(std::vector<INPUT>& keys, WORD vk, wchar_t unicode = 0);
bool send_keys(std::vector<INPUT>& keys);
// Types text (any script) and then Enter into the focused control.
bool type_with_enter(const std::wstring& text);

}  // namespace zelvo::launcher::test
