#include "platform/win_platform.hpp"

#include <windows.h>
#include <shellapi.h>
#include <shobjidl.h>

#include <chrono>
#include <cstring>
#include <cwchar>
#include <thread>

#include "app/os.hpp"
#include "app/paths.hpp"
#include "app/win_text.hpp"

namespace zelvo::launcher {

namespace {

constexpr const wchar_t* kWindowTitle = L"Zelvo Launcher";
constexpr const wchar_t* kPickerTitle = L"Куда установить Zelvo Online?";
// Another program may hold the clipboard for a moment.
constexpr int kClipboardTries = 10;

std::int64_t free_bytes(const std::string& path) {
  ULARGE_INTEGER available{};
  if (::GetDiskFreeSpaceExW(utf8_to_utf16(path).c_str(), &available, nullptr, nullptr) == 0) {
    return -1;
  }
  return static_cast<std::int64_t>(available.QuadPart);
}

std::string forward_slashes(std::string path) {
  for (char& c : path) {
    if (c == '\\') c = '/';
  }
  return path;
}

// The nearest existing folder of path and its ancestors; "" when none exists.
std::string nearest_existing_folder(std::string path) {
  while (!path.empty()) {
    if (is_directory(path)) return path;
    while (!path.empty() && (path.back() == '/' || path.back() == '\\')) path.pop_back();
    const std::size_t cut = path.find_last_of("/\\");
    if (cut == std::string::npos) return {};
    path.resize(cut);
  }
  return {};
}

// COM released on every path out of the picker.
template <typename T>
struct ComRelease {
  T* object = nullptr;
  ~ComRelease() {
    if (object != nullptr) object->Release();
  }
};

// The launcher's environment block with the overrides in place of any
// variable of the same name (names compare case-insensitively on Windows).
// Built for the child alone, so the launcher's own environment stays as it is.
std::wstring child_environment(const std::vector<std::pair<std::string, std::string>>& overrides) {
  std::vector<std::wstring> names;
  std::wstring block;
  for (const auto& [name, value] : overrides) names.push_back(utf8_to_utf16(name));
  if (wchar_t* current = ::GetEnvironmentStringsW()) {
    for (const wchar_t* entry = current; *entry != L'\0'; entry += std::wcslen(entry) + 1) {
      const std::wstring text = entry;
      // Entries such as "=C:=C:\\Games" start with '=': their name goes on to the next '='.
      const std::wstring name = text.substr(0, text.find(L'=', 1));
      bool overridden = false;
      for (const std::wstring& override_name : names) {
        overridden = overridden ||
                     ::CompareStringOrdinal(name.c_str(), static_cast<int>(name.size()),
                                            override_name.c_str(),
                                            static_cast<int>(override_name.size()), TRUE) == CSTR_EQUAL;
      }
      if (!overridden) block.append(text).push_back(L'\0');
    }
    ::FreeEnvironmentStringsW(current);
  }
  for (const auto& [name, value] : overrides) {
    block.append(utf8_to_utf16(name + "=" + value)).push_back(L'\0');
  }
  // The block ends with an empty entry, also when it holds none.
  if (block.empty()) block.push_back(L'\0');
  block.push_back(L'\0');
  return block;
}

}  // namespace

unsigned long start_process(const std::string& program, const std::string& command_line,
                            const std::string& working_dir, unsigned long& pid,
                            const std::vector<std::pair<std::string, std::string>>& env_overrides) {
  const std::wstring application = utf8_to_utf16(program);
  // CreateProcessW may write into the command line.
  std::wstring line = utf8_to_utf16(command_line);
  line.push_back(L'\0');
  const std::wstring folder = utf8_to_utf16(working_dir);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  std::wstring environment = child_environment(env_overrides);
  if (::CreateProcessW(application.c_str(), line.data(), nullptr, nullptr, FALSE,
                       CREATE_UNICODE_ENVIRONMENT, environment.data(),
                       folder.empty() ? nullptr : folder.c_str(),
                       &startup, &process) == 0) {
    const DWORD error = ::GetLastError();
    return error != 0 ? error : ERROR_GEN_FAILURE;
  }
  pid = process.dwProcessId;
  ::CloseHandle(process.hThread);
  ::CloseHandle(process.hProcess);
  return 0;
}

bool WinPlatform::ensure_parent_dir(const std::string& file_path) {
  const std::size_t cut = file_path.find_last_of("/\\");
  if (cut == std::string::npos) return true;
  const std::string folder = file_path.substr(0, cut);
  // Most files of a download share a few folders: one look instead of a
  // CreateDirectory for every level.
  if (!folder.empty() && is_directory(folder)) return true;
  create_directories(folder);
  // A file in the way or a missing permission shows here, before the download.
  return folder.empty() || is_directory(folder) || is_directory(folder + "\\");
}

std::int64_t WinPlatform::free_disk_space(const std::string& path) {
  if (!path.empty()) {
    const std::int64_t bytes = free_bytes(path);
    if (bytes >= 0) return bytes;
  }
  // The folder itself may not exist yet: ask its drive.
  if (path.size() >= 2 && path[1] == ':') return free_bytes(path.substr(0, 2) + "\\");
  return -1;
}

std::string WinPlatform::pick_folder(const std::string& initial_folder) {
  std::string chosen;
  const HRESULT init = ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
  {
    ComRelease<IFileOpenDialog> dialog;
    if (SUCCEEDED(::CoCreateInstance(CLSID_FileOpenDialog, nullptr, CLSCTX_INPROC_SERVER,
                                     IID_PPV_ARGS(&dialog.object)))) {
      FILEOPENDIALOGOPTIONS options = 0;
      dialog.object->GetOptions(&options);
      dialog.object->SetOptions(options | FOS_PICKFOLDERS | FOS_FORCEFILESYSTEM | FOS_PATHMUSTEXIST);
      dialog.object->SetTitle(kPickerTitle);
      const std::string start = nearest_existing_folder(initial_folder);
      if (!start.empty()) {
        ComRelease<IShellItem> folder;
        if (SUCCEEDED(::SHCreateItemFromParsingName(utf8_to_utf16(start).c_str(), nullptr,
                                                    IID_PPV_ARGS(&folder.object)))) {
          dialog.object->SetFolder(folder.object);
        }
      }
      if (SUCCEEDED(dialog.object->Show(::FindWindowW(nullptr, kWindowTitle)))) {
        ComRelease<IShellItem> item;
        wchar_t* path = nullptr;
        if (SUCCEEDED(dialog.object->GetResult(&item.object)) &&
            SUCCEEDED(item.object->GetDisplayName(SIGDN_FILESYSPATH, &path))) {
          chosen = utf16_to_utf8(path);
          ::CoTaskMemFree(path);
        }
      }
    }
  }
  if (SUCCEEDED(init)) ::CoUninitialize();
  return forward_slashes(chosen);
}

void WinPlatform::remove_file(const std::string& path) { delete_file(path); }

std::string WinPlatform::update_tag() const { return "pc"; }

std::string WinPlatform::update_file_path() const {
  return parent_path(executable()) + "/ZelvoLauncher.update.exe";
}

bool WinPlatform::apply_update(const std::string& new_executable) {
  // Checked first so a missing download never moves the running executable.
  if (!file_exists(new_executable)) return false;
  // The download's bytes reach the disk before it takes the launcher's place.
  const HANDLE download = ::CreateFileW(utf8_to_utf16(new_executable).c_str(), GENERIC_WRITE,
                                        FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                        FILE_ATTRIBUTE_NORMAL, nullptr);
  if (download != INVALID_HANDLE_VALUE) {
    ::FlushFileBuffers(download);
    ::CloseHandle(download);
  }
  const std::wstring exe = utf8_to_utf16(executable());
  const std::wstring old = utf8_to_utf16(executable() + ".old");
  ::DeleteFileW(old.c_str());
  // A running executable can be renamed, not overwritten.
  if (::MoveFileExW(exe.c_str(), old.c_str(), MOVEFILE_REPLACE_EXISTING) == 0) return false;
  if (::MoveFileExW(utf8_to_utf16(new_executable).c_str(), exe.c_str(),
                    MOVEFILE_REPLACE_EXISTING | MOVEFILE_COPY_ALLOWED | MOVEFILE_WRITE_THROUGH) == 0) {
    ::MoveFileExW(old.c_str(), exe.c_str(), MOVEFILE_REPLACE_EXISTING);
    return false;
  }
  unsigned long pid = 0;
  // The new executable is in place either way; a failed start leaves it for
  // the user to start by hand.
  start_process(executable(), "\"" + executable() + "\" --updated", parent_path(executable()), pid);
  return true;
}

bool WinPlatform::copy_to_clipboard(const std::string& text) {
  const std::wstring wide = utf8_to_utf16(text);
  bool opened = false;
  for (int i = 0; i < kClipboardTries && !opened; ++i) {
    opened = ::OpenClipboard(nullptr) != 0;
    if (!opened) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (!opened) return false;
  ::EmptyClipboard();
  bool ok = false;
  const std::size_t bytes = (wide.size() + 1) * sizeof(wchar_t);
  if (HGLOBAL memory = ::GlobalAlloc(GMEM_MOVEABLE, bytes)) {
    if (void* target = ::GlobalLock(memory)) {
      std::memcpy(target, wide.c_str(), bytes);
      ::GlobalUnlock(memory);
      ok = ::SetClipboardData(CF_UNICODETEXT, memory) != nullptr;
    }
    // The clipboard owns the memory only when it took it.
    if (!ok) ::GlobalFree(memory);
  }
  ::CloseClipboard();
  return ok;
}

bool WinPlatform::open_log_location(const std::string&) {
  std::wstring path = utf8_to_utf16(parent_path(executable()) + "/launcher.log");
  for (wchar_t& c : path) {
    if (c == L'/') c = L'\\';
  }
  const std::wstring parameters = L"/select,\"" + path + L"\"";
  const auto result = reinterpret_cast<INT_PTR>(
      ::ShellExecuteW(nullptr, L"open", L"explorer.exe", parameters.c_str(), nullptr, SW_SHOWNORMAL));
  return result > 32;
}

}  // namespace zelvo::launcher
