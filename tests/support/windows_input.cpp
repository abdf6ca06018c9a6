/*
 * Builds keyboard INPUT events and hands them to SendInput.
 */
#include "tests/support/windows_input.hpp"

namespace zelvo::launcher::test {

void add_stroke(std::vector<INPUT>& keys, WORD vk, wchar_t unicode) {
  for (const DWORD up : {DWORD{0}, DWORD{KEYEVENTF_KEYUP}}) {
    INPUT key{};
    key.type = INPUT_KEYBOARD;
    key.ki.wVk = vk;
    key.ki.wScan = unicode;
    // With vk 0 the character travels in wScan as a Unicode event; otherwise the virtual key is
    // sent.
    key.ki.dwFlags = (vk == 0 ? KEYEVENTF_UNICODE : 0) | up;
    keys.push_back(key);
  }
}

bool send_keys(std::vector<INPUT>& keys) {
  // SendInput returns how many events it inserted; anything short of all of them counts as
  // failure.
  return ::SendInput(static_cast<UINT>(keys.size()), keys.data(), sizeof(INPUT)) == keys.size();
}

bool type_with_enter(const std::wstring& text) {
  std::vector<INPUT> keys;
  for (const wchar_t c : text) add_stroke(keys, 0, c);
  add_stroke(keys, VK_RETURN);
  return send_keys(keys);
}

}  // namespace zelvo::launcher::test
