/*
 * Runs each display test on an Xvfb server of its own, optionally with openbox and with weston on
 * top, and starts runtimes as child processes through fork and execve in temporary directories.
 * Waits poll every tenth of a second through wait_for, and screenshots go through korvo-xwindow
 * into PNG files that are decoded and scanned bottom row first. Build an XServer before a Weston
 * or RuntimeProcess that uses it, and destroy them in reverse order. XServer keeps its display
 * number locked after its server ends, so a runtime told that name finds no server.
 */
#include "x_session.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

#include "support/child_process.h"
#include "support/test_host.h"

// The test's own environment, copied by plain_environment rather than inherited, because spawn
// passes an explicit environment to execve.
extern char** environ;

namespace fs = std::filesystem;

namespace {

// The shell's `command -v` exits 0 only when the tool is found, so a missing shell reads as a
// missing tool.
bool on_path(const char* tool) {
  return std::system((std::string("command -v ") + tool + " > /dev/null 2>&1").c_str()) == 0;
}

// Where an X server on display ":N" keeps its lock, which other servers honour while its pid lives.
std::string lock_file(const std::string& name) { return "/tmp/.X" + name.substr(1) + "-lock"; }

// Wraps the string in single quotes for the shell, turning each quote into '\'' so that it's
// becomes 'it'\''s'.
std::string quoted(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// The environment of a child: the test's own, less what chooses a display or marks a CI run.
std::vector<std::string> plain_environment() {
  // The '=' in each prefix makes the match exact, so DISPLAY= is dropped while a variable such as
  // DISPLAYX=1 is kept.
  static const char* dropped[] = {"SDL_VIDEODRIVER=", "SDL_AUDIODRIVER=", "SDL_DISKAUDIOFILE=",
                                  "DISPLAY=",         "WAYLAND_DISPLAY=", "CI=",
                                  "XAUTHORITY=",      "XDG_RUNTIME_DIR="};
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    bool keep = true;
    for (const char* d : dropped) keep = keep && std::strncmp(*e, d, std::strlen(d)) != 0;
    if (keep) env.push_back(*e);
  }
  // Appended after the drop, so the child sees only this audio driver, never the test's own.
  env.push_back("SDL_AUDIODRIVER=dummy");
  return env;
}

// XDG_RUNTIME_DIR was dropped above and is restored here from the test; with no display, SDL is
// sent to its offscreen driver.
std::vector<std::string> child_environment(const XServer* display) {
  std::vector<std::string> env = plain_environment();
  if (const char* runtimeDir = std::getenv("XDG_RUNTIME_DIR"))
    env.push_back(std::string("XDG_RUNTIME_DIR=") + runtimeDir);
  if (display)
    env.push_back("DISPLAY=" + display->name());
  else
    env.push_back("SDL_VIDEODRIVER=offscreen");
  return env;
}

// Every argument and environment pointer is built before fork, so the child only redirects,
// changes directory and calls execve. execve does no PATH search, so argv[0] must be a path. The
// log is opened before chdir, so a relative log path refers to the test's directory. A failed
// chdir or exec ends the child with 127.
pid_t spawn(std::vector<std::string> argv, const std::vector<std::string>& environment,
            const fs::path& dir, const fs::path& log) {
  std::vector<char*> args;
  for (std::string& a : argv) args.push_back(a.data());
  args.push_back(nullptr);
  std::vector<std::string> envCopy = environment;
  std::vector<char*> env;
  for (std::string& e : envCopy) env.push_back(e.data());
  env.push_back(nullptr);
  const std::string where = dir.string(), logName = log.string();
  const pid_t pid = fork();
  if (pid == 0) {
    if (FILE* f = std::fopen(logName.c_str(), "w")) dup2(fileno(f), 2);
    if (chdir(where.c_str()) == 0) execve(args[0], args.data(), env.data());
    _exit(127);
  }
  return pid;
}

// Returns -1 when waitpid does not report this pid; with WNOHANG that includes a child still
// running. A signalled child gives 128 plus the signal, so SIGTERM (15) gives 143, and only then
// is the signal stored.
int child_status(pid_t pid, int options, int* endSignal = nullptr) {
  int status = 0;
  if (waitpid(pid, &status, options) != pid) return -1;
  if (endSignal && WIFSIGNALED(status)) *endSignal = WTERMSIG(status);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace

// XWINDOW_TOOL is empty when korvo-xwindow was not built, and the screenshots need it.
std::string display_tools_missing() {
  if (std::string(XWINDOW_TOOL).empty())
    return "korvo-xwindow was not built (no X11 or PNG library)";
  for (const char* tool : {"Xvfb", "xdotool"})
    if (!on_path(tool)) return std::string("no ") + tool;
  return "";
}

std::string window_manager_missing() { return on_path("openbox") ? "" : "no openbox"; }

// `done` is checked before the deadline, so a condition that is already true returns at once, even
// with a limit of zero.
bool wait_for(const std::function<bool()>& done, std::chrono::seconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return true;
}

// With -displayfd, Xvfb picks the lowest free display number and writes it to the pipe once it
// accepts connections. The parent closes its write end so that a server dying before it writes
// gives end of file, leaving name_ empty and running() false.
XServer::XServer(bool windowManager) {
  int fds[2];
  if (pipe(fds) != 0) return;
  pid_ = fork();
  if (pid_ == 0) {
    close(fds[0]);
    if (FILE* devnull = std::fopen("/dev/null", "w")) dup2(fileno(devnull), 2);
    const std::string fd = std::to_string(fds[1]);
    execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "800x600x24", "-nolisten",
           "tcp", "-noreset", static_cast<char*>(nullptr));
    _exit(127);
  }
  close(fds[1]);
  // The server writes its display number once it takes connections.
  std::string number;
  char c;
  while (read(fds[0], &c, 1) == 1 && c != '\n') number += c;
  close(fds[0]);
  // For example, "1" read from the pipe gives the name ":1".
  if (!number.empty()) name_ = ":" + number;
  if (windowManager && running()) start_window_manager();
}

XServer::~XServer() {
  end();
  // Only a lock this object wrote is removed, which frees the number for later servers.
  if (holdsNumber_) unlink(lock_file(name_).c_str());
}

// Another test's server would take the number of one that ended (-displayfd takes the lowest
// free one), and a runtime told to use it would then find a display: a lock with a live pid in it,
// ours, keeps servers off it. A killed server leaves its own lock, with a dead pid, behind.
void XServer::hold_number() {
  if (holdsNumber_ || name_.empty()) return;
  const std::string lock = lock_file(name_);
  // A lock left by a killed server holds a dead pid; O_EXCL then fails if another server created a
  // lock between the unlink and the open.
  unlink(lock.c_str());
  const int fd = open(lock.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0444);
  if (fd < 0) return;  // taken in the moment between: the test may then fail, and say why
  char pid[16];
  // The pid is padded to ten characters and a newline, eleven bytes written in one call; a short
  // write removes the lock again.
  const int n = std::snprintf(pid, sizeof pid, "%10d\n", static_cast<int>(getpid()));
  holdsNumber_ = write(fd, pid, static_cast<size_t>(n)) == n;
  close(fd);
  if (!holdsNumber_) unlink(lock.c_str());
}

// openbox gets DISPLAY through env, so the test's own environment is left alone; its output is
// discarded. The wait result is ignored, so after 60 seconds the test goes on with whatever state
// the manager reached.
void XServer::start_window_manager() {
  const std::string display = "DISPLAY=" + name_;
  manager_ = fork();
  if (manager_ == 0) {
    if (FILE* devnull = std::fopen("/dev/null", "w")) {
      dup2(fileno(devnull), 1);
      dup2(fileno(devnull), 2);
    }
    execlp("env", "env", display.c_str(), "openbox", "--sm-disable", static_cast<char*>(nullptr));
    _exit(127);
  }
  // It has taken the screen once it names its check window on the root.
  wait_for(
      [&] {
        return run("xprop -root _NET_SUPPORTING_WM_CHECK").find("window id") != std::string::npos;
      },
      std::chrono::seconds(60));
}

void XServer::end() {
  // Thawing first means the SIGTERMs below reach a running server, and the blocking waits can end.
  freeze(false);  // a stopped server would hold up the window manager's end, and its own
  // The manager ends before the server, and each is reaped before the next step. pid_ and manager_
  // become -1, so a second call, as from the destructor, does nothing.
  if (manager_ > 0) {
    kill(manager_, SIGTERM);
    child_status(manager_, 0);
  }
  manager_ = -1;
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    child_status(pid_, 0);
    // The number is locked only after the server is reaped, once Xvfb no longer holds its own
    // lock.
    hold_number();
  }
  pid_ = -1;
}

void XServer::kill_now() {
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    child_status(pid_, 0);
    hold_number();
  }
  pid_ = -1;
  // pid_ is already -1 here, so end stops only the window manager and clears the frozen flag.
  end();  // the window manager
}

void XServer::freeze(bool frozen) {
  // A signal is sent only on a change of state, so repeated calls do not stack stops; the flag is
  // recorded even with no server.
  if (pid_ > 0 && frozen != frozen_) kill(pid_, frozen ? SIGSTOP : SIGCONT);
  frozen_ = frozen;
}

// Runs through popen's shell with stderr discarded, reading stdout in 512-byte chunks until end of
// file; an empty string also means popen failed.
std::string XServer::run(const std::string& command) const {
  const std::string line = "DISPLAY=" + name_ + " " + command + " 2>/dev/null";
  std::string out;
  if (FILE* p = popen(line.c_str(), "r")) {
    char buf[512];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    pclose(p);
  }
  return out;
}

std::string XServer::xdotool(const std::string& arguments) const {
  return run("xdotool " + arguments);
}

namespace {

// DISPLAY_EMULATOR, when not empty, is put before the tool as the command that runs it.
std::string xwindow_command(const std::string& arguments) {
  const std::string emulator = DISPLAY_EMULATOR;
  return (emulator.empty() ? "" : emulator + " ") + XWINDOW_TOOL + " " + arguments;
}

}  // namespace

int XServer::xwindow(const std::string& arguments) const {
  const std::string line = "DISPLAY=" + name_ + " " + xwindow_command(arguments) + " 2>/dev/null";
  const int status = std::system(line.c_str());
  // A shell ended by a signal, or one whose status cannot be read, gives -1 rather than a code.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int XServer::window_count(const std::string& title) const {
  const std::string out = run(xwindow_command("count " + quoted(title)));
  // Empty output means the count failed; otherwise atoi reads the number the tool printed.
  return out.empty() ? -1 : std::atoi(out.c_str());
}

os::ImagePtr XServer::screenshot(const fs::path& png) const {
  // The tool writes the PNG, which is then decoded from disk; nullptr means the tool did not
  // succeed.
  if (xwindow("shot " + quoted(png.string())) != 0) return nullptr;
  return os::load_image(png.string());
}

namespace {

// The window's client area on the screen; nothing while it has no size yet.
std::optional<XWindow> window_geometry(const XServer& x, const std::string& id) {
  // xdotool's --shell output is KEY=value lines; only X, Y, WIDTH and HEIGHT are read, and keys
  // that are missing leave zeros.
  XWindow w;
  w.id = id;
  std::istringstream shell(x.xdotool("getwindowgeometry --shell " + w.id));
  std::string line;
  while (std::getline(shell, line)) {
    const auto eq = line.find('=');
    if (eq == std::string::npos) continue;
    const std::string key = line.substr(0, eq);
    const int value = std::atoi(line.c_str() + eq + 1);
    if (key == "X") w.x = value;
    if (key == "Y") w.y = value;
    if (key == "WIDTH") w.width = value;
    if (key == "HEIGHT") w.height = value;
  }
  // A width or height of 0 or 1, as from a failed query or an unsized window, counts as no window
  // yet.
  if (w.width <= 1 || w.height <= 1) return std::nullopt;
  return w;
}

}  // namespace

std::vector<XWindow> find_windows(const XServer& x, const std::string& title) {
  // The title is anchored with ^ and $ so a longer title that contains it is not matched; only
  // visible windows are listed.
  std::istringstream found(x.xdotool("search --onlyvisible --name " + quoted("^" + title + "$")));
  std::vector<XWindow> windows;
  for (std::string id; found >> id;)
    if (std::optional<XWindow> w = window_geometry(x, id)) windows.push_back(*w);
  return windows;
}

std::optional<XWindow> find_window(const XServer& x, const std::string& title) {
  std::vector<XWindow> windows = find_windows(x, title);
  if (windows.empty()) return std::nullopt;
  // The first window in the order xdotool listed them.
  return windows.front();
}

RuntimeProcess::RuntimeProcess(const std::string& role, const XServer* display,
                               const std::vector<std::string>& arguments) {
  start(role, arguments, child_environment(display));
}

RuntimeProcess::RuntimeProcess(const std::string& role, const Weston& wayland) {
  // Unlike the X constructor, no DISPLAY is added and the runtime directory is weston's, so SDL
  // can reach only the compositor.
  std::vector<std::string> env = plain_environment();
  const std::vector<std::string> own = wayland.client_environment();
  env.insert(env.end(), own.begin(), own.end());
  env.push_back("SDL_VIDEODRIVER=wayland");
  start(role, {}, env);
}

void RuntimeProcess::start(const std::string& role, const std::vector<std::string>& arguments,
                           const std::vector<std::string>& environment) {
  // mkdtemp replaces the XXXXXX in place. On failure the test is marked failed and pid_ stays -1,
  // so wait_exit then returns -1 and signal does nothing.
  std::string pattern = (fs::temp_directory_path() / "korvo-display-XXXXXX").string();
  if (!mkdtemp(pattern.data())) {
    ADD_FAILURE() << "cannot make a temporary directory";
    return;
  }
  dir_ = pattern;
  const fs::path exe =
      make_korvo(dir_, read_file(fs::path(DISPLAY_PROGRAM_DIR) / ("display_" + role + ".kvm")));
  std::vector<std::string> argv;
  if (const std::string emulator = DISPLAY_EMULATOR; !emulator.empty()) argv.push_back(emulator);
  argv.push_back(exe.string());
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  // The runtime's stderr goes to stderr.txt in its own directory, which standard_error reads back.
  pid_ = spawn(argv, environment, dir_, dir_ / "stderr.txt");
}

RuntimeProcess::~RuntimeProcess() {
  // Only an unreaped child is killed, so a pid that has been waited for, and may be reused, is
  // never signalled.
  if (pid_ > 0 && exit_ < 0) {
    kill(pid_, SIGKILL);
    child_status(pid_, 0);
  }
  std::error_code ignored;
  // Removes every file the program wrote, so the test must read its outputs or keep_artifact them
  // before this object goes.
  if (!dir_.empty()) fs::remove_all(dir_, ignored);
}

std::string RuntimeProcess::step(const std::string& name) const {
  std::ifstream in(dir_ / name);
  std::string text;
  std::getline(in, text);
  if (!text.empty() && text.back() == '\r') text.pop_back();  // WriteLine ends lines with CR LF
  return text;
}

std::vector<std::string> RuntimeProcess::lines(const std::string& name) const {
  std::ifstream in(dir_ / name);
  std::vector<std::string> all;
  for (std::string line; std::getline(in, line);) all.push_back(line);
  return all;
}

int RuntimeProcess::wait_exit(std::chrono::seconds limit) {
  // A cached result is returned unchanged; a process that never started gives -1.
  if (exit_ >= 0 || pid_ <= 0) return exit_;
  // child_status returns -1 while the child runs, so this polls until a real status arrives or the
  // limit passes.
  wait_for([&] { return (exit_ = child_status(pid_, WNOHANG, &endSignal_)) >= 0; }, limit);
  return exit_;
}

bool RuntimeProcess::ended() {
  if (exit_ < 0 && pid_ > 0) exit_ = child_status(pid_, WNOHANG, &endSignal_);
  return exit_ >= 0;
}

void RuntimeProcess::signal(int sig) const {
  // Only an unreaped child is signalled, for the same reason as in the destructor.
  if (pid_ > 0 && exit_ < 0) kill(pid_, sig);
}

std::string RuntimeProcess::standard_error() const {
  std::ifstream in(dir_ / "stderr.txt");
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void keep_artifact(const fs::path& png, const std::string& name) {
  std::error_code ignored;
  // Errors are ignored, so a missing artifact does not fail the test.
  fs::create_directories(DISPLAY_ARTIFACT_DIR, ignored);
  fs::copy_file(png, fs::path(DISPLAY_ARTIFACT_DIR) / name, fs::copy_options::overwrite_existing,
                ignored);
}

namespace {

// The socket weston creates inside its runtime directory, checked below as proof that it started.
constexpr const char* kWestonSocket = "korvo-wayland";

// Its X11 backend's output, without the idle lock or the panel.
constexpr const char* kWestonConfig =
    "[core]\n"
    "idle-time=0\n"
    "[shell]\n"
    "background-color=0xff204060\n"
    "panel-position=none\n"
    "locking=false\n";

}  // namespace

Weston::Weston(const XServer& x) {
  if (!on_path("weston")) {
    failure_ = "no weston";
    return;
  }
  std::string pattern = (fs::temp_directory_path() / "korvo-weston-XXXXXX").string();
  if (!mkdtemp(pattern.data())) {  // 0700, as a runtime directory must be
    failure_ = "cannot make a runtime directory";
    return;
  }
  runtimeDir_ = pattern;
  // Written before weston starts, since its --config names this file.
  std::ofstream(runtimeDir_ / "weston.ini") << kWestonConfig;
  std::vector<std::string> env = plain_environment();
  env.push_back("DISPLAY=" + x.name());
  env.push_back("XDG_RUNTIME_DIR=" + runtimeDir_.string());
  // By its path: the child is started with execve.
  std::string path = x.run("command -v weston");
  path.erase(path.find_last_not_of('\n') + 1);
  // The pointer waits below the output until weston is up: one that weston's window has under it
  // while weston starts can leave weston deaf to the pointer for good.
  x.xdotool("mousemove --sync 799 599");
  pid_ =
      spawn({path, "--backend=x11-backend.so", "--use-pixman", "--width=800",
             "--height=" + std::to_string(kWestonHeight), std::string("--socket=") + kWestonSocket,
             "--config=" + (runtimeDir_ / "weston.ini").string()},
            env, runtimeDir_, runtimeDir_ / "weston.log");
  // Up once its shell has drawn the background over the whole output.
  const fs::path png = runtimeDir_ / "up.png";
  // Ends early if weston exits, which is noted by setting pid_ to -1. Otherwise it waits until the
  // background colour covers more than 240000 pixels (800 x 600 / 2) of the 800 x 580 output.
  const bool up = wait_for(
      [&] {
        if (child_status(pid_, WNOHANG) >= 0) {
          pid_ = -1;  // ended: nothing left to stop
          return true;
        }
        const os::ImagePtr shot = x.screenshot(png);
        return shot && count_pixels(*shot, 0, 0, 800, kWestonHeight, [](uint32_t rgb) {
                         return rgb == kWestonBackground;
                       }) > 800 * 600 / 2;
      },
      std::chrono::seconds(60));
  // A failure message carries the last non-empty line of weston's log, where its reason for
  // exiting usually is.
  if (!up || pid_ < 0 || !fs::exists(runtimeDir_ / kWestonSocket)) {
    std::ifstream log(runtimeDir_ / "weston.log");
    std::string line, last;
    while (std::getline(log, line))
      if (!line.empty()) last = line;
    failure_ = "weston did not start on the X server: " + last;
    return;
  }
  // Onto the output, in a corner that no window takes: the server's keys go where the pointer is.
  x.xdotool("mousemove --sync 790 " + std::to_string(kWestonHeight - 10));
}

Weston::~Weston() {
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    // weston gets 30 seconds to end after SIGTERM before SIGKILL, and it is reaped either way.
    if (!wait_for([&] { return child_status(pid_, WNOHANG) >= 0; }, std::chrono::seconds(30))) {
      kill(pid_, SIGKILL);
      child_status(pid_, 0);
    }
  }
  std::error_code ignored;
  if (!runtimeDir_.empty()) fs::remove_all(runtimeDir_, ignored);
}

std::vector<std::string> Weston::client_environment() const {
  return {"XDG_RUNTIME_DIR=" + runtimeDir_.string(),
          std::string("WAYLAND_DISPLAY=") + kWestonSocket};
}

// Rows are read in reverse because the decoded picture is stored bottom-up, and the top byte is
// masked off. Matches over columns 10 to 329 and rows 20 to 219 give {"", 10, 20, 320, 200}.
std::optional<XWindow> colour_bounds(const os::DecodedImage& image, uint32_t rgb) {
  int left = image.width(), top = image.height(), right = -1, bottom = -1;
  for (int row = 0; row < image.height(); ++row) {
    const auto* line = reinterpret_cast<const uint32_t*>(image.bits() + (image.height() - 1 - row) *
                                                                            image.pitch());
    for (int col = 0; col < image.width(); ++col)
      if ((line[col] & 0xFFFFFF) == rgb) {
        left = std::min(left, col);
        right = std::max(right, col);
        top = std::min(top, row);
        bottom = std::max(bottom, row);
      }
  }
  if (right < 0) return std::nullopt;
  return XWindow{"", left, top, right - left + 1, bottom - top + 1};
}

int count_pixels(const os::DecodedImage& image, int x, int y, int width, int height,
                 const std::function<bool(uint32_t rgb)>& match) {
  int n = 0;
  // The rectangle is clipped to the image, so x = -5 with width 10 counts only columns 0 to 4, and
  // a rectangle wholly outside counts 0.
  for (int row = std::max(y, 0); row < std::min(y + height, image.height()); ++row) {
    // The decoded rows run from the bottom of the picture up.
    const int stored = image.height() - 1 - row;
    const auto* line = reinterpret_cast<const uint32_t*>(image.bits() + stored * image.pitch());
    for (int col = std::max(x, 0); col < std::min(x + width, image.width()); ++col)
      if (match(line[col] & 0xFFFFFF)) ++n;
  }
  return n;
}
