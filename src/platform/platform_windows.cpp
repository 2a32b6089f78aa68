#include "platform/platform.h"

#include <windows.h>
#include <objbase.h>
#include <shellapi.h>

#include <memory>
#include <string>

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

// Windows' own words for an error, without the line break it ends with.
std::string SystemMessage(DWORD error) {
  wchar_t* text = nullptr;
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error,
      0, reinterpret_cast<LPWSTR>(&text), 0, nullptr);
  std::string message = Utf8FromWide(text, static_cast<int>(length));
  LocalFree(text);
  while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == ' '))
    message.pop_back();
  return message.empty() ? "error " + std::to_string(error) : message;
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

// Windows keeps nothing of a started program for its starter to collect.
int CollectEndedPrograms() { return 0; }

std::string OpenFile(const std::string& file, const std::string& parameters) {
  if (file.empty()) return {};
  // The shell's extensions may want COM on the calling thread, which is the
  // launcher's own; one that has it set up already leaves it as it is.
  const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
  const std::wstring wideFile = WideFromUtf8(file);
  const std::wstring wideParameters = WideFromUtf8(parameters);
  SHELLEXECUTEINFOW request{};
  request.cbSize = sizeof request;
  // No dialog of the shell's own: the key shows the failure instead. Waiting
  // for the start makes the outcome known before this returns, on the
  // launcher's thread.
  request.fMask = SEE_MASK_FLAG_NO_UI | SEE_MASK_NOASYNC;
  request.lpVerb = L"open";
  request.lpFile = wideFile.c_str();
  request.lpParameters = wideParameters.c_str();
  request.nShow = SW_SHOW;
  const bool started = ShellExecuteExW(&request) != FALSE;
  const DWORD error = started ? 0 : GetLastError();
  if (SUCCEEDED(com)) CoUninitialize();
  return started ? std::string() : SystemMessage(error);
}
