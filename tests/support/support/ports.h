#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "link/port_list.h"

namespace qev::support {

// The machine's port list as a test sets it, counting how often it is read.
class TPorts {
 public:
  void Set(std::vector<std::string> Names) {
    std::lock_guard<std::mutex> lock(FMutex);
    FNames = std::move(Names);
  }
  std::vector<std::string> Get() {
    ++FCalls;
    std::lock_guard<std::mutex> lock(FMutex);
    return FNames;
  }
  int Calls() const { return FCalls; }
  void ResetCalls() { FCalls = 0; }
  // A lister that reads this list; it must not outlive it.
  TPortLister Lister() {
    return [this] { return Get(); };
  }

 private:
  std::mutex FMutex;
  std::vector<std::string> FNames;
  std::atomic<int> FCalls{0};
};

}  // namespace qev::support
