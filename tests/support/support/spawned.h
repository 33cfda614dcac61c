#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support/wait.h"

namespace qev::support {

// A program started for a test and left to run beside it. It is spawned, not forked: the test's
// simulators and controllers already run threads. Its standard input is empty, its standard
// output and error go to Log, and it runs in Folder when one is given; Arguments[0] is looked up
// in PATH when it holds no slash. On destruction it is ended by its id: SIGTERM, then SIGKILL
// when it has not ended within ten seconds.
class TSpawned {
 public:
  TSpawned(std::vector<std::string> Arguments, const std::string& Log,
           const std::string& Folder = {})
      : FLog(Log) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, Log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    if (!Folder.empty()) posix_spawn_file_actions_addchdir_np(&actions, Folder.c_str());
    std::vector<char*> argv;
    for (std::string& a : Arguments) argv.push_back(a.data());
    argv.push_back(nullptr);
    FStarted = posix_spawnp(&FPid, argv[0], &actions, nullptr, argv.data(), environ) == 0;
    if (!FStarted) FPid = -1;
    posix_spawn_file_actions_destroy(&actions);
  }
  ~TSpawned() { Stop(); }
  TSpawned(const TSpawned&) = delete;
  TSpawned& operator=(const TSpawned&) = delete;

  bool Started() const { return FStarted; }
  // Whether it still runs; false once it has ended by itself, whose exit code is then kept.
  bool Running() {
    if (FPid <= 0) return false;
    int status = 0;
    if (waitpid(FPid, &status, WNOHANG) != FPid) return true;
    FPid = -1;
    FExit = WIFEXITED(status) ? WEXITSTATUS(status) : kNotEnded;
    return false;
  }
  // Its exit code once it has ended by itself within Bound; -1 when it did not start, was
  // ended by a signal or still runs after Bound.
  int Finish(std::chrono::milliseconds Bound) {
    WaitUntil([&] { return !Running(); }, Bound, std::chrono::milliseconds(10));
    return Running() ? kNotEnded : FExit;
  }
  // What it has written so far.
  std::string Log() const {
    std::ifstream in(FLog);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  void Stop() {
    if (!Running()) return;
    kill(FPid, SIGTERM);
    if (!WaitUntil([&] { return !Running(); }, std::chrono::seconds(10),
                   std::chrono::milliseconds(10))) {
      kill(FPid, SIGKILL);
      waitpid(FPid, nullptr, 0);
      FPid = -1;
    }
  }

 private:
  static constexpr int kNotEnded = -1;
  std::string FLog;
  pid_t FPid = -1;
  bool FStarted = false;
  int FExit = kNotEnded;
};

}  // namespace qev::support
