#pragma once
#include <memory>
#include <string>
#include <string_view>

#include "base/handle_set.h"
#include "os/files/interface.h"

// A directory listing in progress: the search, or none once it is exhausted, and the entry the
// next call hands out.
struct Dir {
  std::unique_ptr<os::FileFind> find;
  os::FindData pending;

  // The next entry's name; "" once the listing is exhausted.
  std::string next();
};

// The file system of the process: directory listings and the file and directory operations.
// Each operation returns whether the system call succeeded.
class FileSystem {
 public:
  bool createDir(std::string_view path);
  bool deleteDir(std::string_view path);
  bool deleteFile(std::string_view path);
  // Overwrites an existing target.
  bool copyFile(std::string_view source, std::string_view target);
  bool changeDir(std::string_view path);
  // The current directory ending in a separator; "" when it cannot be told.
  std::string currentDir();
  // The low 32 bits of the size of the first match; 0 for none and for a directory.
  int32_t fileSize(std::string_view path);
  // 0 missing, 1 file, 2 directory.
  int32_t fileType(std::string_view path);

  // Lists a directory (a name ending in a separator or not); null when nothing can be listed.
  Dir* openDir(std::string_view path);
  // The listing when it is in the dir set, else null.
  Dir* verifyDir(const void* handle) const;
  // Ends a listing of the dir set; anything else is ignored. The destructor ends the rest.
  void closeDir(const void* handle);

 private:
  HandleSet<Dir> dirs_;
};

// The platform runtime's calls on this device (platform/device_calls.h), handed over by the host.
struct FileCalls;
extern const FileCalls kFileCalls;
