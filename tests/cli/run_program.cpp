/*
 * Starts a child process with its standard output and error on two pipes and gathers both while
 * the caller's callback runs. A second thread empties the pipes, because a child that fills one
 * would block in its write. The calling thread polls for the exit, enforces the time limit and
 * joins the reader before it returns the result.
 */
#include "run_program.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>

extern char** environ;

namespace qev::test {

namespace {

// Reads both pipes until they close.
void Drain(int OutFd, int ErrFd, std::string& Out, std::string& Err) {
  pollfd fds[2] = {{OutFd, POLLIN, 0}, {ErrFd, POLLIN, 0}};
  std::string* sinks[2] = {&Out, &Err};
  int open = 2;
  while (open > 0) {
    if (poll(fds, 2, -1) < 0) continue;
    for (int i = 0; i < 2; ++i) {
      // A finished pipe has fd -1, which poll skips. Events other than POLLIN count too: a hang-up
      // without data must reach read, whose 0 ends that pipe.
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      char buffer[4096];
      const ssize_t got = read(fds[i].fd, buffer, sizeof buffer);
      if (got > 0) {
        sinks[i]->append(buffer, static_cast<std::size_t>(got));
      } else {
        close(fds[i].fd);
        fds[i].fd = -1;
        --open;
      }
    }
  }
}

}  // namespace

TRunResult RunProgram(const std::string& Program, const std::vector<std::string>& Arguments,
                      const std::function<void(int Pid)>& Meanwhile,
                      std::chrono::milliseconds Limit, const TRunOptions& Options) {
  int out[2];
  int err[2];
  if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) return {};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  for (const std::string& path : Options.Stdin) {
    posix_spawn_file_actions_addopen(&actions, 0, path.c_str(), O_RDWR, 0);
  }
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  if (Options.NewSession) posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
  // The copies on 1 and 2 survive the exec, while the O_CLOEXEC originals close in it.
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err[1], 2);
  std::vector<std::string> all{Program};
  all.insert(all.end(), Arguments.begin(), Arguments.end());
  std::vector<char*> argv;
  for (std::string& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  const auto start = std::chrono::steady_clock::now();
  pid_t pid = -1;
  const int spawned =
      posix_spawn(&pid, Program.c_str(), &actions, &attributes, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  // While the parent holds a write end, the reader gets no end of file and the join below would
  // hang.
  close(out[1]);
  close(err[1]);
  TRunResult result;
  if (spawned != 0) {
    close(out[0]);
    close(err[0]);
    return result;
  }
  std::thread drain([&] { Drain(out[0], err[0], result.Out, result.Err); });
  if (Meanwhile) Meanwhile(pid);
  int status = 0;
  // WNOHANG gives 0 while the child runs. The limit counts from before the spawn, so time spent in
  // Meanwhile uses it up.
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() - start > Limit) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  result.Took = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now() - start);
  drain.join();
  // A child ended by a signal, such as the SIGKILL above, keeps the default -1.
  if (WIFEXITED(status)) result.ExitCode = WEXITSTATUS(status);
  return result;
}

}  // namespace qev::test
