/*
 * Script commands for files, directories and file operations. Opened files become kvFileStream
 * handles, kept in the module's set until CloseFile or filesystem_destroy. Directory listings and
 * path operations go to the file system that the platform runtime opens in filesystem_create. Each
 * string argument is wrapped in a StrArg for the length of the call.
 */
#include "io/file_commands.h"

#include <memory>

#include "base/kv_ex.h"
#include "base/modules.h"
#include "base/run_state.h"
#include "platform/platform_runtime.h"

namespace {

// The module's state: its open files. The file system itself is the platform runtime's, which
// opens it for filesystem_create.
struct FilesystemState {
  FileSystem* fileSystem() const {
    return runtimePlatform ? runtimePlatform->fileSystem() : nullptr;
  }
  HandleSet<kvFileStream> fileSet;
};
FilesystemState filesystem;

kvFileStream* open_file(kvStr* name, os::BufferedFile::Mode mode) {
  std::unique_ptr<os::BufferedFile> file;
  {
    // The name is released at the end of this block, before the stream is made, so a failed open
    // still releases it and returns null.
    const StrArg owned(name);
    file = os::BufferedFile::open(*name, mode);
  }
  if (!file) return nullptr;
  return filesystem.fileSet.add(std::make_unique<kvFileStream>(std::move(file)));
}

// The position as a 32-bit int: files of 2 GB and more are out of its range.
int32_t position_result(int64_t position) {
  // Any negative position from the file is reported as -1.
  return position < 0 ? -1 : static_cast<int32_t>(position);
}

}  // namespace

kvFileStream* OpenFile(kvStr* name) { return open_file(name, os::BufferedFile::Mode::kReadWrite); }
kvFileStream* ReadFile(kvStr* name) { return open_file(name, os::BufferedFile::Mode::kRead); }
kvFileStream* WriteFile(kvStr* name) { return open_file(name, os::BufferedFile::Mode::kWrite); }

void CloseFile(kvFileStream* file) {
  // With the debug flag set, an unknown or already closed stream raises an error before the set is
  // asked to take it.
  if (debugFlag && !filesystem.fileSet.find(file)) raise_runtime_error("File does not exist");
  filesystem.fileSet.take(file);
}

int32_t FilePos(kvFileStream* file) { return position_result(file->file().position()); }

int32_t SeekFile(kvFileStream* file, int32_t pos) {
  return position_result(file->file().seek(pos, true));
}

Dir* ReadDir(kvStr* name) {
  const StrArg owned(name);
  // Null when the directory cannot be listed; otherwise the listing stays open until CloseDir.
  return filesystem.fileSystem()->openDir(*name);
}

void CloseDir(Dir* dir) { filesystem.fileSystem()->closeDir(dir); }

kvStr* NextFile(Dir* dir) {
  if (debugFlag && !filesystem.fileSystem()->verifyDir(dir))
    raise_runtime_error("Directory does not exist");
  // A new string on each call; once the listing is exhausted, it is empty.
  return new kvStr(dir->next());
}

// The path ends in a backslash unless it is empty.
kvStr* CurrentDir() { return new kvStr(filesystem.fileSystem()->currentDir()); }

void ChangeDir(kvStr* dir) {
  const StrArg owned(dir);
  filesystem.fileSystem()->changeDir(*dir);
}

void CreateDir(kvStr* dir) {
  const StrArg owned(dir);
  filesystem.fileSystem()->createDir(*dir);
}

void DeleteDir(kvStr* dir) {
  const StrArg owned(dir);
  filesystem.fileSystem()->deleteDir(*dir);
}

int32_t FileSize(kvStr* file) {
  const StrArg owned(file);
  return filesystem.fileSystem()->fileSize(*file);
}

int32_t FileType(kvStr* file) {
  const StrArg owned(file);
  return filesystem.fileSystem()->fileType(*file);
}

void CopyFile(kvStr* file, kvStr* to) {
  const StrArg ownedFile(file), ownedTo(to);
  filesystem.fileSystem()->copyFile(*file, *to);
}

void DeleteFile(kvStr* file) {
  const StrArg owned(file);
  filesystem.fileSystem()->deleteFile(*file);
}

size_t open_file_count() { return filesystem.fileSet.size(); }

// Fails when there is no runtime or it cannot open the file system.
bool filesystem_create() { return runtimePlatform && runtimePlatform->openFileSystem() != nullptr; }

bool filesystem_destroy() {
  // The streams are dropped before the file system is closed.
  filesystem.fileSet.clear();
  if (FileSystem* system = filesystem.fileSystem()) runtimePlatform->closeFileSystem(system);
  return true;
}

void filesystem_link(const Registrar& r) {
  // Same sign convention as the bank commands: $ marks a string, and % marks an int or a handle.
  r.command<OpenFile>("%OpenFile$filename");
  r.command<ReadFile>("%ReadFile$filename");
  r.command<WriteFile>("%WriteFile$filename");
  r.command<CloseFile>("CloseFile%file_stream");
  r.command<FilePos>("%FilePos%file_stream");
  r.command<SeekFile>("%SeekFile%file_stream%pos");
  r.command<ReadDir>("%ReadDir$dirname");
  r.command<CloseDir>("CloseDir%dir");
  r.command<NextFile>("$NextFile%dir");
  r.command<CurrentDir>("$CurrentDir");
  r.command<ChangeDir>("ChangeDir$dir");
  r.command<CreateDir>("CreateDir$dir");
  r.command<DeleteDir>("DeleteDir$dir");
  r.command<FileSize>("%FileSize$file");
  r.command<FileType>("%FileType$file");
  r.command<CopyFile>("CopyFile$file$to");
  r.command<DeleteFile>("DeleteFile$file");
}
