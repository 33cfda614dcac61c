#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <system_error>
#include <thread>
#include <vector>

#include "link/port_holder.h"

namespace qev {

namespace fs = std::filesystem;

namespace {

// How many threads at most go through the processes' open files together.
constexpr std::size_t kPassThreads = 4;

bool SameFile(const struct stat& A, const struct stat& B) {
  // A device counts whichever node it was opened through.
  if (S_ISCHR(A.st_mode) && S_ISCHR(B.st_mode)) return A.st_rdev == B.st_rdev;
  return A.st_dev == B.st_dev && A.st_ino == B.st_ino;
}

// Process names are chosen by the processes themselves; control characters are shown as '?'.
std::string CommandName(const fs::path& ProcRoot, long Pid) {
  std::ifstream in(ProcRoot / std::to_string(Pid) / "comm");
  std::string name;
  std::getline(in, name);
  for (char& c : name) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7f) c = '?';
  }
  return name;
}

// The ids of the processes under the folder Proc, in order.
std::vector<long> ProcessIds(int Proc) {
  std::vector<long> pids;
  const int listing = dup(Proc);
  DIR* folder = listing >= 0 ? fdopendir(listing) : nullptr;
  if (folder == nullptr) {
    if (listing >= 0) close(listing);
    return pids;
  }
  while (const dirent* entry = readdir(folder)) {
    char* end = nullptr;
    const long pid = std::strtol(entry->d_name, &end, 10);
    if (entry->d_name[0] != '\0' && *end == '\0' && pid > 0) pids.push_back(pid);
  }
  closedir(folder);
  std::sort(pids.begin(), pids.end());
  return pids;
}

// Whether the open file Fd of process Pid holds a lock ("lock:" lines of its fdinfo, as
// /proc/locks lists them, without the system-wide lock that reading /proc/locks takes, which
// can stall a reader for tens of milliseconds).
bool HoldsLock(const fs::path& ProcRoot, long Pid, const char* Fd) {
  std::ifstream in(ProcRoot / std::to_string(Pid) / "fdinfo" / Fd);
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("lock:", 0) == 0) return true;
  }
  return false;
}

// Who of the processes has each port: the first by id that locked it, else the first by id
// that has it open.
struct TFound {
  long Locker = 0;
  long Opener = 0;
};

// Notes Pid for every port of Targets that one of its open files is. The folders are opened
// through the handle of Proc (ProcRoot), and the descriptors looked at through their folder's,
// without building a path for each.
void NoteOpenFiles(const fs::path& ProcRoot, int Proc, long Pid,
                   const std::vector<struct stat>& Targets, std::vector<TFound>& Found) {
  const std::string files = std::to_string(Pid) + "/fd";
  const int folder = openat(Proc, files.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder < 0) return;
  DIR* listing = fdopendir(folder);
  if (listing == nullptr) {
    close(folder);
    return;
  }
  while (const dirent* entry = readdir(listing)) {
    struct stat file {};
    if (entry->d_name[0] == '.' || fstatat(folder, entry->d_name, &file, 0) != 0) continue;
    for (std::size_t i = 0; i < Targets.size(); ++i) {
      if (Targets[i].st_mode == 0 || !SameFile(file, Targets[i])) continue;
      if (Found[i].Opener == 0) Found[i].Opener = Pid;
      if (Found[i].Locker == 0 && HoldsLock(ProcRoot, Pid, entry->d_name)) Found[i].Locker = Pid;
    }
  }
  closedir(listing);
}

// The names a lock file of the node Path may carry.
std::vector<std::string> LockNames(const std::string& Path) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const fs::path& node : {fs::path(Path), fs::canonical(Path, ec)}) {
    if (node.empty()) continue;
    const std::string text = node.lexically_normal().string();
    std::string name = text.rfind("/dev/", 0) == 0 ? text.substr(5) : node.filename().string();
    std::replace(name.begin(), name.end(), '/', '_');
    if (!name.empty() && std::find(names.begin(), names.end(), name) == names.end()) {
      names.push_back("LCK.." + name);
    }
  }
  return names;
}

// The process id in a lock file: ten characters of text, or, from older programs, the four
// bytes of an int; 0 when neither.
long LockPid(const fs::path& File) {
  std::ifstream in(File, std::ios::binary);
  char bytes[64]{};
  in.read(bytes, sizeof bytes - 1);
  const std::streamsize got = in.gcount();
  const bool text = std::all_of(
      bytes, bytes + got, [](char C) { return (C >= '0' && C <= '9') || C == ' ' || C == '\n'; });
  if (!text && got == static_cast<std::streamsize>(sizeof(std::int32_t))) {
    std::int32_t pid = 0;
    std::memcpy(&pid, bytes, sizeof pid);
    return pid;
  }
  if (!text) return 0;
  char* end = nullptr;
  const long pid = std::strtol(bytes, &end, 10);
  return end != bytes ? pid : 0;
}

}  // namespace

TPortHolder LockFileHolder(const std::string& Path, const std::vector<std::string>& LockFolders,
                           const std::string& ProcRoot) {
  TPortHolder holder;
  const long self = static_cast<long>(getpid());
  std::error_code ec;
  for (const std::string& folder : LockFolders) {
    for (const std::string& name : LockNames(Path)) {
      const long pid = LockPid(fs::path(folder) / name);
      if (pid > 0 && pid != self && fs::exists(fs::path(ProcRoot) / std::to_string(pid), ec)) {
        holder.Pid = pid;
        holder.Name = CommandName(ProcRoot, pid);
        return holder;
      }
    }
  }
  return holder;
}

std::vector<TPortHolder> FindPortHolders(const std::vector<std::string>& Paths,
                                         const std::string& ProcRoot) {
  // A node that is not there has mode 0, and nothing holds it.
  std::vector<struct stat> targets(Paths.size());
  bool any = false;
  for (std::size_t i = 0; i < Paths.size(); ++i) {
    if (stat(Paths[i].c_str(), &targets[i]) != 0) {
      targets[i] = {};
    } else {
      any = true;
    }
  }
  const int proc = any ? open(ProcRoot.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC) : -1;
  // The asking program is not "another program", whatever files of the port it keeps.
  std::vector<long> pids = proc >= 0 ? ProcessIds(proc) : std::vector<long>{};
  std::erase(pids, static_cast<long>(getpid()));
  // One pass over every process's open files for all the ports, split into runs of process ids
  // that a few threads go through at once: the search waits for it before it opens any port,
  // and its time is almost all the system resolving each open file.
  const std::size_t runs =
      std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, kPassThreads);
  std::vector<std::vector<TFound>> found(runs, std::vector<TFound>(Paths.size()));
  const auto pass = [&](std::size_t Run) {
    for (std::size_t p = Run * pids.size() / runs; p < (Run + 1) * pids.size() / runs; ++p) {
      NoteOpenFiles(ProcRoot, proc, pids[p], targets, found[Run]);
    }
  };
  std::vector<std::thread> helpers;
  for (std::size_t run = 1; run < runs; ++run) {
    try {
      helpers.emplace_back(pass, run);
    } catch (const std::system_error&) {
      // No thread to spare: this thread goes through that run too.
      pass(run);
    }
  }
  pass(0);
  for (std::thread& helper : helpers) helper.join();
  if (proc >= 0) close(proc);
  // The runs are in the order of process ids: the first run that found one has the first.
  std::vector<TPortHolder> holders(Paths.size());
  for (std::size_t i = 0; i < Paths.size(); ++i) {
    long locker = 0;
    long opener = 0;
    for (const std::vector<TFound>& run : found) {
      if (locker == 0) locker = run[i].Locker;
      if (opener == 0) opener = run[i].Opener;
    }
    holders[i].Pid = locker != 0 ? locker : opener;
    if (holders[i].Pid != 0) holders[i].Name = CommandName(ProcRoot, holders[i].Pid);
  }
  return holders;
}

TPortHolder FindPortHolder(const std::string& Path, const std::string& ProcRoot) {
  return FindPortHolders({Path}, ProcRoot).front();
}

}  // namespace qev
