/*
 * Backs the file commands with operating system calls and keeps the open directory listings in
 * dirs_. A Dir holds its search handle and one entry read ahead: next hands out the pending name
 * and fetches the following one. When none is left it drops the handle, so later calls return an
 * empty name.
 */
#include "io/file_system.h"

#include "platform/device_calls.h"

std::string Dir::next() {
  if (!find) return {};
  std::string name = std::move(pending.name);
  if (!find->next(pending)) find.reset();
  return name;
}

bool FileSystem::createDir(std::string_view path) { return os::create_directory(path); }
bool FileSystem::deleteDir(std::string_view path) { return os::remove_directory(path); }
bool FileSystem::deleteFile(std::string_view path) { return os::delete_file(path); }
bool FileSystem::copyFile(std::string_view source, std::string_view target) {
  return os::copy_file(source, target);
}
bool FileSystem::changeDir(std::string_view path) { return os::set_current_directory(path); }

// Programs add names with a backslash after it; the root "/" becomes a lone backslash.
std::string FileSystem::currentDir() {
  std::string dir = os::current_directory();
  if (dir.empty()) return dir;
  // A trailing '/' is swapped for a backslash: "C:/x/" becomes "C:/x\"; a path already ending in a
  // backslash stays as it is.
  if (dir.back() == '/') dir.pop_back();
  if (dir.empty() || dir.back() != '\\') dir += '\\';
  return dir;
}

int32_t FileSystem::fileSize(std::string_view path) {
  os::FindData found;
  // Missing paths and directories give 0, and only the low 32 bits of the size are kept.
  if (!os::FileFind::first(path, found) || found.directory) return 0;
  return static_cast<int32_t>(static_cast<uint32_t>(found.size));
}

int32_t FileSystem::fileType(std::string_view path) {
  return static_cast<int32_t>(os::entry_type(path));
}

Dir* FileSystem::openDir(std::string_view path) {
  std::string pattern(path);
  // The wildcard goes after a separator: "data" and "data\" both become "data\*".
  pattern += !pattern.empty() && pattern.back() == '\\' ? "*" : "\\*";
  auto dir = std::make_unique<Dir>();
  dir->find = os::FileFind::first(pattern, dir->pending);
  if (!dir->find) return nullptr;
  return dirs_.add(std::move(dir));
}

Dir* FileSystem::verifyDir(const void* handle) const { return dirs_.find(handle); }

void FileSystem::closeDir(const void* handle) { dirs_.take(handle); }

extern const FileCalls kFileCalls = {
    [] { return new FileSystem(); },
    [](FileSystem* system) { delete system; },
};
