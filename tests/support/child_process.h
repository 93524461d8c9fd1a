#pragma once
// Runs built programs as child processes: korvo-style executables (the start routine's own
// path, debug flag off, real process exit codes) and the module tool.
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

struct ChildRun {
  int exitCode = -1;  // the exit status; 128 + the signal when one ended it
  int endSignal = 0;  // the signal that ended it, 0 when it exited
  std::string out;
  std::string err;
};

// A fresh directory under the system's temporary directory, removed with its contents.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

const std::filesystem::path& runtime_file();      // korvo-runtime, no resources
const std::filesystem::path& korvo_file();        // korvo, the embedded program attached
const std::filesystem::path& module_tool_file();  // korvo-module

// Runs `program` in `workDir` (through the build's emulator where it needs one), headless
// (offscreen video, no sound device), killed after `timeoutSeconds`. A `stopSignal` is sent to
// it `stopAfterMs` after its start.
ChildRun run_child(const std::filesystem::path& program, const std::vector<std::string>& args,
                   const std::filesystem::path& workDir, int timeoutSeconds = 300,
                   int stopSignal = 0, int stopAfterMs = 0);

// Writes `image` as an executable file.
void write_executable(const std::filesystem::path& path, std::span<const uint8_t> image);

// A copy of korvo-runtime carrying `module` as its embedded program, written into `dir`.
std::filesystem::path make_korvo(const std::filesystem::path& dir, std::span<const uint8_t> module);

// Runs `module` the way the korvo executable runs its embedded program.
ChildRun run_module(std::span<const uint8_t> module, const std::vector<std::string>& args = {});
