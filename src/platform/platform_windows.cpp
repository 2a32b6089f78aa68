#include "platform/platform.h"

#include <windows.h>
#include <shellapi.h>

#include <memory>

// The ANSI calls would read and pass text in the system's code page, which
// garbles every letter the host sends as UTF-8 and loses those the code page
// lacks; so every text crosses into Windows through the wide calls.

namespace {

std::string Utf8FromWide(const wchar_t* text, int length) {
  if (length <= 0) return {};
  const int size = WideCharToMultiByte(CP_UTF8, 0, text, length, nullptr, 0, nullptr, nullptr);
  if (size <= 0) return {};
  std::string utf8(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text, length, utf8.data(), size, nullptr, nullptr);
  return utf8;
}

std::wstring WideFromUtf8(const std::string& text) {
  if (text.empty()) return {};
  const int length = static_cast<int>(text.size());
  const int size = MultiByteToWideChar(CP_UTF8, 0, text.data(), length, nullptr, 0);
  if (size <= 0) return {};
  std::wstring wide(static_cast<std::size_t>(size), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), length, wide.data(), size);
  return wide;
}

struct LocalFreeDeleter {
  void operator()(LPWSTR* block) const { LocalFree(block); }
};

}  // namespace

std::vector<std::string> ProgramArguments(int argc, const char* const* argv) {
  int count = 0;
  const std::unique_ptr<LPWSTR, LocalFreeDeleter> wide(CommandLineToArgvW(GetCommandLineW(), &count));
  if (!wide) {
    return std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + (argc > 0 ? argc : 0));
  }
  std::vector<std::string> arguments;
  for (int i = 1; i < count; ++i) {
    arguments.push_back(Utf8FromWide(wide.get()[i], static_cast<int>(wcslen(wide.get()[i]))));
  }
  return arguments;
}

std::string ExecutablePath() {
  // No fixed limit: a path beyond 260 characters is taken whole, like on POSIX.
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (length == 0) return {};
    if (length < buffer.size()) return Utf8FromWide(buffer.data(), static_cast<int>(length));
    // A full buffer means the path was cut off; the longest Windows path is 32767 characters.
    if (buffer.size() > 32768) return {};
    buffer.resize(buffer.size() * 2);
  }
}

std::filesystem::path NativePath(const std::string& path) {
  return std::filesystem::u8path(path);
}

void OpenFile(const std::string& file, const std::string& parameters) {
  if (file.empty()) return;
  // A file that cannot be opened is the user's to notice; nothing is reported.
  ShellExecuteW(nullptr, L"open", WideFromUtf8(file).c_str(), WideFromUtf8(parameters).c_str(), nullptr, SW_SHOW);
}
