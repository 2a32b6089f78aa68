/*
 * Runs one plugin child at a time with posix_spawn and reaps it with waitpid, caching the decoded
 * exit status so that Poll and Kill never wait on a pid twice.
 */
#include "deck/plugin_process.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

extern char** environ;

namespace deck {
namespace {

int DecodeStatus(int raw) {
  if (WIFEXITED(raw)) return WEXITSTATUS(raw);
  // Exit code 3 stays 3, death by SIGKILL (9) becomes 137, and a stopped or otherwise unknown
  // state gives -1.
  if (WIFSIGNALED(raw)) return 128 + WTERMSIG(raw);
  return -1;
}

}  // namespace

PluginProcess::~PluginProcess() { Kill(); }

void PluginProcess::Start(const std::string& program, const std::vector<std::string>& arguments,
                          const std::string& workingDirectory) {
  // The previous child is reaped before the fields are reset, so it is not left as a zombie.
  Kill();
  pid = -1;
  status.reset();
  reported = false;
  std::vector<std::string> texts;
  texts.push_back(program);
  texts.insert(texts.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  // argv points into texts, which must outlive posix_spawn; the copies supply the non-const char*
  // it takes.
  for (auto& text : texts) argv.push_back(text.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addchdir_np(&actions, workingDirectory.c_str());
  const int error = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (error != 0) {
    pid = -1;
    throw std::runtime_error("cannot start " + program + ": " + std::strerror(error));
  }
}

std::optional<int> PluginProcess::Poll() {
  // Once status is set, the pid has been reaped and must not be waited on again, so the cached
  // value is returned.
  if (pid <= 0 || status) return status;
  int raw = 0;
  const pid_t done = waitpid(pid, &raw, WNOHANG);
  if (done == pid) status = DecodeStatus(raw);
  return status;
}

void PluginProcess::Kill() {
  if (pid <= 0 || Poll()) return;
  kill(pid, SIGKILL);
  int raw = 0;
  while (waitpid(pid, &raw, 0) < 0 && errno == EINTR) {
  }
  status = DecodeStatus(raw);
}

}  // namespace deck
