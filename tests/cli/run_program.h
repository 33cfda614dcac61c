#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace qev::test {

// What a program printed and how it ended.
struct TRunResult {
  std::string Out;
  std::string Err;
  int ExitCode = -1;  // -1 when it did not exit by itself
  std::chrono::milliseconds Took{0};
};

// Where the program's standard input comes from: each path opened on it in turn (the last one
// stays), in a session of its own when NewSession is set, so that the first terminal opened
// becomes its controlling terminal and stays so after a later path replaces it.
struct TRunOptions {
  std::vector<std::string> Stdin{"/dev/null"};
  bool NewSession = false;
};

// Runs Program with Arguments, stdin empty, and collects its output. While it runs, Meanwhile
// is called with its process id (for example to signal it once the device saw a request). A
// program still running after Limit is killed, and its exit code is -1.
TRunResult RunProgram(const std::string& Program, const std::vector<std::string>& Arguments,
                      const std::function<void(int Pid)>& Meanwhile = {},
                      std::chrono::milliseconds Limit = std::chrono::seconds(120),
                      const TRunOptions& Options = {});

}  // namespace qev::test
