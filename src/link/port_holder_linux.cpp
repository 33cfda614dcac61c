#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>
#include <vector>

#include "link/port_holder.h"

namespace qev {

namespace fs = std::filesystem;

namespace {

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

// A line of /proc/locks: "1: FLOCK  ADVISORY  WRITE 812 00:05:123 0 EOF". Waiting requests
// ("1: -> FLOCK ...") hold nothing, and nor does a lock of the asking program's own.
long LockHolder(const fs::path& ProcRoot, const struct stat& Target) {
  std::ifstream in(ProcRoot / "locks");
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string id, type, mode, access, device;
    long pid = 0;
    if (!(fields >> id >> type >> mode >> access >> pid >> device)) continue;
    unsigned major = 0;
    unsigned minor = 0;
    unsigned long inode = 0;
    char tail = 0;
    if (std::sscanf(device.c_str(), "%x:%x:%lu%c", &major, &minor, &inode, &tail) != 3) continue;
    if (pid > 0 && pid != static_cast<long>(getpid()) && makedev(major, minor) == Target.st_dev &&
        inode == Target.st_ino) {
      return pid;
    }
  }
  return 0;
}

std::vector<long> ProcessIds(const fs::path& ProcRoot) {
  std::vector<long> pids;
  std::error_code ec;
  fs::directory_iterator it(ProcRoot, ec);
  if (ec) return pids;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    const std::string name = it->path().filename().string();
    char* end = nullptr;
    const long pid = std::strtol(name.c_str(), &end, 10);
    if (!name.empty() && *end == '\0' && pid > 0) pids.push_back(pid);
  }
  std::sort(pids.begin(), pids.end());
  return pids;
}

bool HasOpen(const fs::path& ProcRoot, long Pid, const struct stat& Target) {
  std::error_code ec;
  fs::directory_iterator it(ProcRoot / std::to_string(Pid) / "fd", ec);
  if (ec) return false;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    struct stat open {};
    if (stat(it->path().c_str(), &open) == 0 && SameFile(open, Target)) return true;
  }
  return false;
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

TPortHolder FindPortHolder(const std::string& Path, const std::string& ProcRoot) {
  TPortHolder holder;
  struct stat target {};
  if (stat(Path.c_str(), &target) != 0) return holder;
  holder.Pid = LockHolder(ProcRoot, target);
  if (holder.Pid == 0) {
    // The asking program is not "another program", whatever files of the port it keeps.
    const long self = static_cast<long>(getpid());
    for (const long pid : ProcessIds(ProcRoot)) {
      if (pid != self && HasOpen(ProcRoot, pid, target)) {
        holder.Pid = pid;
        break;
      }
    }
  }
  if (holder.Pid != 0) holder.Name = CommandName(ProcRoot, holder.Pid);
  return holder;
}

}  // namespace qev
