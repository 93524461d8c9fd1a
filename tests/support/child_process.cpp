/*
 * Runs built programs as child processes and gathers their output. run_child forks and execs the
 * program headless in the given directory, then reads both pipes until they close, sending an
 * optional stop signal and killing the child at a deadline. make_korvo writes the runtime with a
 * module attached as a resource, and run_module runs it in a TempDir removed after the child ends.
 */
#include "support/child_process.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <fstream>

#include "os/files/resource_table.h"
#include "host/module_format.h"
#include "support/test_host.h"

extern char** environ;

namespace fs = std::filesystem;

TempDir::TempDir() {
  // mkdtemp fills in the trailing XXXXXX in place, so pattern names the new directory.
  std::string pattern = (fs::temp_directory_path() / "korvo-test-XXXXXX").string();
  if (!mkdtemp(pattern.data())) ADD_FAILURE() << "cannot make a temporary directory";
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ignored;
  // The error_code overload keeps the destructor from throwing.
  fs::remove_all(path_, ignored);
}

const fs::path& runtime_file() {
  static const fs::path p = KORVO_RUNTIME_FILE;
  return p;
}
const fs::path& korvo_file() {
  static const fs::path p = KORVO_EXECUTABLE_FILE;
  return p;
}
const fs::path& module_tool_file() {
  static const fs::path p = KORVO_MODULE_TOOL_FILE;
  return p;
}

ChildRun run_child(const fs::path& program, const std::vector<std::string>& args,
                   const fs::path& workDir, int timeoutSeconds, int stopSignal, int stopAfterMs) {
  std::vector<std::string> argv;
  // An emulator, when the build names one, becomes argv[0] and gets the program as its first
  // argument.
  if (const std::string emulator = KORVO_EMULATOR; !emulator.empty()) argv.push_back(emulator);
  argv.push_back(program.string());
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<char*> argp;
  for (std::string& a : argv) argp.push_back(a.data());
  argp.push_back(nullptr);

  std::vector<std::string> env;
  // Inherited SDL driver settings are dropped so that the two added below are the only ones.
  for (char** e = environ; *e; ++e)
    if (std::strncmp(*e, "SDL_VIDEODRIVER=", 16) != 0 &&
        std::strncmp(*e, "SDL_AUDIODRIVER=", 16) != 0)
      env.push_back(*e);
  env.push_back("SDL_VIDEODRIVER=offscreen");
  env.push_back("SDL_AUDIODRIVER=dummy");
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);

  int outPipe[2], errPipe[2];
  ChildRun run;
  if (pipe(outPipe) != 0 || pipe(errPipe) != 0) {
    ADD_FAILURE() << "pipe failed";
    return run;
  }
  // argv, envp and this string are built before fork, so the child makes only system calls before
  // execve. It exits with 127 if chdir or execve fails.
  const std::string dir = workDir.string();
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(outPipe[1], 1);
    dup2(errPipe[1], 2);
    close(outPipe[0]);
    close(errPipe[0]);
    close(outPipe[1]);
    close(errPipe[1]);
    if (chdir(dir.c_str()) == 0) execve(argp[0], argp.data(), envp.data());
    _exit(127);
  }
  // The parent closes its copies of the write ends, or read would never see end-of-file.
  close(outPipe[1]);
  close(errPipe[1]);
  if (pid < 0) {
    ADD_FAILURE() << "fork failed";
    close(outPipe[0]);
    close(errPipe[0]);
    return run;
  }

  const auto started = std::chrono::steady_clock::now();
  const auto deadline = started + std::chrono::seconds(timeoutSeconds);
  const auto stopAt = started + std::chrono::milliseconds(stopAfterMs);
  bool stopSent = stopSignal == 0;
  pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
  std::string* sinks[2] = {&run.out, &run.err};
  int open = 2;
  bool killed = false;
  while (open > 0) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      kill(pid, SIGKILL);
      killed = true;
      break;
    }
    // The wait ends at the deadline or the stop time, whichever is nearer: with 5 s left and the
    // stop due in 200 ms, it waits 200 ms.
    int wait = int(left.count());
    if (!stopSent) {
      const auto toStop = std::chrono::duration_cast<std::chrono::milliseconds>(
          stopAt - std::chrono::steady_clock::now());
      if (toStop.count() <= 0) {
        kill(pid, stopSignal);
        stopSent = true;
      } else {
        wait = std::min(wait, int(toStop.count()));
      }
    }
    // A failed poll, such as an interrupted one, goes round again with fresh times.
    if (poll(fds, 2, wait) < 0) continue;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      char buf[4096];
      const ssize_t n = read(fds[i].fd, buf, sizeof buf);
      if (n > 0) {
        sinks[i]->append(buf, size_t(n));
      } else {
        // A read of 0 or an error closes that pipe. The loop ends once both are closed, not when
        // the child exits.
        close(fds[i].fd);
        fds[i].fd = -1;
        --open;
      }
    }
  }
  for (pollfd& f : fds)
    if (f.fd >= 0) close(f.fd);
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_FALSE(killed) << program << " did not end within " << timeoutSeconds << " s";
  // For example, a child killed by signal 9 reports 137.
  run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  if (WIFSIGNALED(status)) run.endSignal = WTERMSIG(status);
  return run;
}

void write_executable(const fs::path& path, std::span<const uint8_t> image) {
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(image.data()), std::streamsize(image.size()));
  // owner_all replaces the permissions with read, write and execute for the owner only.
  fs::permissions(path, fs::perms::owner_all);
}

fs::path make_korvo(const fs::path& dir, std::span<const uint8_t> module) {
  const std::vector<uint8_t> runtime = read_file(runtime_file());
  const os::Resource program{os::RT_RCDATA, module_format::kProgramModuleId, module};
  const fs::path exe = dir / "korvo";
  write_executable(exe, os::with_resources(runtime, {&program, 1}));
  return exe;
}

ChildRun run_module(std::span<const uint8_t> module, const std::vector<std::string>& args) {
  const TempDir dir;
  return run_child(make_korvo(dir.path(), module), args, dir.path());
}
