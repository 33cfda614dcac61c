/*
 * Finds the process that holds a device by reading a /proc tree. FindPortHolder stats the path
 * once and hands the result to both searches: the lock table first and, when that yields no pid,
 * the open descriptors of other processes. The command name is looked up last, for the pid found.
 * Nothing here reports an error: what cannot be read counts as no match.
 */
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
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
// ("1: -> FLOCK ...") hold nothing.
long LockHolder(const fs::path& ProcRoot, const struct stat& Target) {
  std::ifstream in(ProcRoot / "locks");
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string id, type, mode, access, device;
    long pid = 0;
    // In a waiting request the "->" shifts the fields by one, so the pid would be read from
    // "WRITE"; that fails and the line is skipped.
    if (!(fields >> id >> type >> mode >> access >> pid >> device)) continue;
    unsigned major = 0;
    unsigned minor = 0;
    unsigned long inode = 0;
    char tail = 0;
    // "00:05:123" gives major 0, minor 5 (both hex) and inode 123 (decimal), so 3 conversions;
    // trailing text would fill tail and make it 4.
    if (std::sscanf(device.c_str(), "%x:%x:%lu%c", &major, &minor, &inode, &tail) != 3) continue;
    if (pid > 0 && makedev(major, minor) == Target.st_dev && inode == Target.st_ino) return pid;
  }
  return 0;
}

std::vector<long> ProcessIds(const fs::path& ProcRoot) {
  std::vector<long> pids;
  std::error_code ec;
  fs::directory_iterator it(ProcRoot, ec);
  if (ec) return pids;
  // A failed increment leaves the end iterator, so the loop stops with the pids gathered so far.
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    const std::string name = it->path().filename().string();
    char* end = nullptr;
    const long pid = std::strtol(name.c_str(), &end, 10);
    // "812" passes; "self" stops strtol at its first letter.
    if (!name.empty() && *end == '\0' && pid > 0) pids.push_back(pid);
  }
  // Directory order is unspecified; sorting makes the lowest matching pid win.
  std::sort(pids.begin(), pids.end());
  return pids;
}

bool HasOpen(const fs::path& ProcRoot, long Pid, const struct stat& Target) {
  std::error_code ec;
  fs::directory_iterator it(ProcRoot / std::to_string(Pid) / "fd", ec);
  if (ec) return false;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    struct stat open {};
    // stat follows the descriptor's link to the opened file itself.
    if (stat(it->path().c_str(), &open) == 0 && SameFile(open, Target)) return true;
  }
  return false;
}

}  // namespace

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
  // If the process has ended meanwhile, Name stays empty while Pid is still set.
  if (holder.Pid != 0) holder.Name = CommandName(ProcRoot, holder.Pid);
  return holder;
}

}  // namespace qev
