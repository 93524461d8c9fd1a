/*
 * Starts programs and documents without a shell. shell_target decides whether the text names an
 * executable to run, a document or URL for xdg-open, or nothing. shell_execute then splits the
 * parameters the Windows way and calls start_program. start_program forks twice so that init
 * adopts the program. It learns whether execv worked by reading a close-on-exec pipe.
 */
#include "os/files/shell_execute.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "os/files/path_resolver.h"
#include "os/process/ansi_text.h"

namespace os {

std::vector<std::string> split_arguments(std::string_view text) {
  std::vector<std::string> args;
  size_t i = 0;
  for (;;) {
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    // Text that is only blanks, or blanks at the end, adds no argument.
    if (i >= text.size()) break;
    std::string arg;
    bool quoted = false;
    while (i < text.size()) {
      const char c = text[i];
      if (!quoted && (c == ' ' || c == '\t')) break;
      if (c == '\\') {
        size_t n = 0;
        while (i < text.size() && text[i] == '\\') ++n, ++i;
        if (i < text.size() && text[i] == '"') {
          arg.append(n / 2, '\\');
          // Example: the text a, three backslashes, a quote, b. Here n is 3, so one backslash is
          // kept and the odd one makes a literal quote, giving a\"b.
          if (n % 2 == 1) arg += '"', ++i;
        } else {
          arg.append(n, '\\');
        }
      } else if (c == '"') {
        if (quoted && i + 1 < text.size() && text[i + 1] == '"') {
          arg += '"';
          i += 2;
        } else {
          // A quote toggles grouping and is dropped. So "" alone yields one empty argument, and "x
          // y" z yields the two arguments x y and z.
          quoted = !quoted;
          ++i;
        }
      } else {
        arg += c;
        ++i;
      }
    }
    args.push_back(std::move(arg));
  }
  return args;
}

namespace {

bool is_executable_file(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
}

// "http:", "mailto:": a scheme of two or more characters, so a drive letter is not one.
bool looks_like_url(std::string_view s) {
  const size_t colon = s.find(':');
  // The colon must have at least two characters before it. C:\x has its colon at 1 and is refused.
  if (colon == std::string_view::npos || colon < 2) return false;
  auto alpha = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  if (!alpha(s[0])) return false;
  for (size_t i = 1; i < colon; ++i) {
    const char c = s[i];
    if (!alpha(c) && !(c >= '0' && c <= '9') && c != '+' && c != '-' && c != '.') return false;
  }
  return true;
}

// A relative path as the child must get it: never mistaken for an option or a PATH look-up.
std::string anchored(std::string path) { return path.front() == '/' ? path : "./" + path; }

[[noreturn]] void fail_child(int reportFd) {
  // errno is saved first because write may change it. The parent reads these bytes as the reason
  // the start failed.
  const int error = errno;
  [[maybe_unused]] ssize_t n = write(reportFd, &error, sizeof error);
  _exit(127);
}

}  // namespace

std::string find_in_path(std::string_view name) {
  if (name.empty() || name.find('/') != std::string_view::npos) return {};
  const char* env = std::getenv("PATH");
  // With PATH unset, this fixed list is searched.
  const std::string_view path = env ? env : "/usr/local/bin:/usr/bin:/bin";
  // The <= bound also visits the entry after a final colon. For example, /a::/b gives /a, an empty
  // entry and /b.
  for (size_t start = 0; start <= path.size();) {
    size_t end = path.find(':', start);
    if (end == std::string_view::npos) end = path.size();
    const std::string_view dir = path.substr(start, end - start);
    // An empty entry would mean the current directory; programs are not taken from there.
    if (!dir.empty()) {
      std::string candidate(dir);
      candidate += '/';
      candidate += name;
      if (is_executable_file(candidate)) return candidate;
    }
    start = end + 1;
  }
  return {};
}

ShellTarget shell_target(std::string_view program) {
  if (program.empty() || program.front() == '-') return {};
  const std::string resolved = resolve_path(program);
  struct stat st;
  // An existing file wins over a PATH look-up and a URL. It runs only when it is a regular file
  // with execute permission; otherwise it is opened.
  if (!resolved.empty() && stat(resolved.c_str(), &st) == 0)
    return {is_executable_file(resolved) ? ShellTarget::kRun : ShellTarget::kOpen,
            anchored(resolved)};
  // Only a bare name, with no separator and no drive colon, is looked up in PATH.
  if (program.find_first_of("/\\:") == std::string_view::npos) {
    std::string found = find_in_path(system_text(program));
    if (!found.empty()) return {ShellTarget::kRun, std::move(found)};
  }
  if (looks_like_url(program)) return {ShellTarget::kOpen, system_text(program)};
  return {};
}

bool start_program(const std::string& path, const std::vector<std::string>& arguments) {
  std::vector<char*> argv;
  // argv is built before fork, because the child may make only async-signal-safe calls and cannot
  // allocate.
  argv.push_back(const_cast<char*>(path.c_str()));
  for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  rlimit limit{};
  // The descriptor limit is read in the parent and capped at 65536. This bounds the fallback loop
  // in the child.
  const int maxFd = getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < 65536
                        ? static_cast<int>(limit.rlim_cur)
                        : 65536;

  int report[2];
  // The write end is close-on-exec, so a successful execv closes it and the parent reads
  // end-of-file. A failure sends errno through it instead.
  if (pipe2(report, O_CLOEXEC) != 0) return false;
  const pid_t child = fork();
  if (child < 0) {
    close(report[0]);
    close(report[1]);
    return false;
  }
  if (child == 0) {
    // Only async-signal-safe calls from here on: the runtime has other threads.
    const pid_t grandchild = fork();
    // A failed second fork is reported the same way as a failed execv.
    if (grandchild < 0) fail_child(report[1]);
    if (grandchild > 0) _exit(0);  // the program is handed to init, which reaps it
    sigset_t none;
    sigemptyset(&none);
    // The signal mask and an ignored SIGPIPE both survive execv, so both are reset for the new
    // program.
    sigprocmask(SIG_SETMASK, &none, nullptr);
    signal(SIGPIPE, SIG_DFL);
    // Descriptors are marked close-on-exec rather than closed, so the report pipe stays writable
    // until execv. If close_range fails, each descriptor below maxFd is marked one by one.
    if (close_range(3, ~0u, CLOSE_RANGE_CLOEXEC) != 0)
      for (int fd = 3; fd < maxFd; ++fd) fcntl(fd, F_SETFD, FD_CLOEXEC);
    execv(path.c_str(), argv.data());
    fail_child(report[1]);
  }
  close(report[1]);
  int status;
  // Reaps the intermediate child, which exits right after the second fork, so no zombie is left.
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  int error = 0;
  ssize_t n;
  // Returns when the grandchild's execv closes the write end, giving 0 bytes, or when fail_child
  // has written its errno.
  while ((n = read(report[0], &error, sizeof error)) < 0 && errno == EINTR) {
  }
  close(report[0]);
  // Success means end-of-file with nothing written. An error code or a failed read gives false.
  return n == 0;
}

bool shell_execute(std::string_view program, std::string_view parameters) {
  const ShellTarget target = shell_target(program);
  switch (target.kind) {
    case ShellTarget::kRun:
      // UTF-8 holds no byte of the separators and quotes: splitting after the conversion splits
      // the same.
      return start_program(target.path, split_arguments(system_text(parameters)));
    case ShellTarget::kOpen: {
      const std::string opener = find_in_path("xdg-open");
      // The document or URL is the only argument to xdg-open. Without xdg-open in PATH, nothing
      // starts.
      return !opener.empty() && start_program(opener, {target.path});
    }
    default: return false;
  }
}

}  // namespace os
