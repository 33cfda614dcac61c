#include <windows.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "profile/profile_file.h"

namespace qev::profile {

namespace {

// The errno value that says the same as a Windows error, for the front ends' words.
int ErrnoOf(DWORD Error) {
  switch (Error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
      return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
      return EACCES;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return ENOSPC;
    case ERROR_WRITE_PROTECT:
      return EROFS;
    default:
      return EIO;
  }
}

bool WriteAndFlush(HANDLE File, std::string_view Bytes) {
  std::size_t done = 0;
  while (done < Bytes.size()) {
    const auto chunk = static_cast<DWORD>(std::min<std::size_t>(Bytes.size() - done, 1u << 20));
    DWORD written = 0;
    if (!WriteFile(File, Bytes.data() + done, chunk, &written, nullptr) || written == 0) {
      return false;
    }
    done += written;
  }
  return FlushFileBuffers(File) != 0;
}

}  // namespace

// Opening a file, a folder or a pipe by its path does not wait on Windows: a pipe without a
// server fails at once, one whose server is busy too. The kind is looked at before opening.
TFileRead ReadProfileFile(const std::filesystem::path& Path, std::size_t Limit) {
  TFileRead read;
  std::error_code error;
  const std::filesystem::file_status status = std::filesystem::status(Path, error);
  if (error || !std::filesystem::exists(status)) {
    read.Fault = TFileFault::System;
    read.Error = ENOENT;
  } else if (std::filesystem::is_directory(status)) {
    read.Fault = TFileFault::Directory;
  } else if (!std::filesystem::is_regular_file(status)) {
    read.Fault = TFileFault::NotRegular;
  } else if (std::filesystem::file_size(Path, error) > Limit) {
    read.Fault = TFileFault::TooLarge;
  } else {
    std::ifstream in(Path, std::ios::binary);
    if (!in) {
      read.Fault = TFileFault::System;
      read.Error = EACCES;
      return read;
    }
    read.Bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (in.bad()) {
      read = {TFileFault::System, EIO, {}};
    } else if (read.Bytes.size() > Limit) {
      read = {TFileFault::TooLarge, 0, {}};
    }
  }
  return read;
}

// ReplaceFileW keeps the old file's attributes and access rights on the new one.
TFileWrite WriteWholeFile(const std::filesystem::path& Path, std::string_view Bytes) {
  std::error_code error;
  const std::filesystem::file_status status = std::filesystem::status(Path, error);
  const bool replacing = !error && std::filesystem::exists(status);
  if (replacing && std::filesystem::is_directory(status)) return {TFileFault::Directory, 0};
  if (replacing && !std::filesystem::is_regular_file(status)) return {TFileFault::NotRegular, 0};
  // The status of a missing file comes with an error of its own, which is no failure here.
  std::error_code resolving;
  const std::filesystem::path target =
      replacing ? std::filesystem::canonical(Path, resolving) : Path;
  if (resolving) return {TFileFault::System, ENOENT};
  HANDLE file = INVALID_HANDLE_VALUE;
  std::filesystem::path sibling;
  for (int attempt = 0; file == INVALID_HANDLE_VALUE && attempt < 100; ++attempt) {
    sibling = target;
    sibling.replace_filename(L"." + target.filename().wstring() + L"." +
                             std::to_wstring(GetCurrentProcessId()) + L"-" +
                             std::to_wstring(attempt) + L".new");
    file = CreateFileW(sibling.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_EXISTS) break;
  }
  if (file == INVALID_HANDLE_VALUE) return {TFileFault::System, ErrnoOf(GetLastError())};
  DWORD failure = ERROR_SUCCESS;
  if (!WriteAndFlush(file, Bytes)) {
    failure = GetLastError() != ERROR_SUCCESS ? GetLastError() : ERROR_WRITE_FAULT;
  }
  CloseHandle(file);
  if (failure == ERROR_SUCCESS) {
    const BOOL moved = replacing
                           ? ReplaceFileW(target.c_str(), sibling.c_str(), nullptr,
                                          REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr)
                           : MoveFileExW(sibling.c_str(), target.c_str(), MOVEFILE_WRITE_THROUGH);
    if (!moved) failure = GetLastError() != ERROR_SUCCESS ? GetLastError() : ERROR_WRITE_FAULT;
  }
  if (failure != ERROR_SUCCESS) {
    DeleteFileW(sibling.c_str());
    return {TFileFault::System, ErrnoOf(failure)};
  }
  return {};
}

}  // namespace qev::profile
