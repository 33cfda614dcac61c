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

// Runs Program with Arguments, stdin empty, and collects its output. While it runs, Meanwhile
// is called with its process id (for example to signal it once the device saw a request). A
// program still running after Limit is killed, and its exit code is -1.
TRunResult RunProgram(const std::string& Program, const std::vector<std::string>& Arguments,
                      const std::function<void(int Pid)>& Meanwhile = {},
                      std::chrono::milliseconds Limit = std::chrono::seconds(120));

}  // namespace qev::test
