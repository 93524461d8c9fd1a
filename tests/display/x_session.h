#pragma once
// A virtual X display (Xvfb) of its own for a test, the runtimes that take part in it as child
// processes, and real X input through xdotool. Every wait is for an event, bounded generously.
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "os/decoders/decoders.h"
#include "os/image/image_decoder.h"

// Why the display tests cannot run here; empty when they can.
std::string display_tools_missing();

// Waits until `done` answers true, checking every tenth of a second; false after `limit`.
bool wait_for(const std::function<bool()>& done,
              std::chrono::seconds limit = std::chrono::seconds(300));

// Why a window manager cannot run on the display here; empty when it can.
std::string window_manager_missing();

class XServer {
 public:
  // An 800 x 600 screen on a free display number; with a window manager (openbox) that has
  // taken the screen when asked, as on a user's desktop.
  explicit XServer(bool windowManager = false);
  ~XServer();
  XServer(const XServer&) = delete;
  XServer& operator=(const XServer&) = delete;
  bool running() const { return pid_ > 0 && !name_.empty(); }
  const std::string& name() const { return name_; }  // ":N"
  // Ends the server under its clients; the name stays, naming no server from then on (the
  // number is held against the other tests' servers until this object goes).
  void end();
  // Kills it (SIGKILL), as when a desktop session dies: its clients learn of it only from the
  // closed connection.
  void kill_now();
  // Stops it and lets it go on (SIGSTOP, SIGCONT): meanwhile a client that waits for an answer
  // waits for as long as it lasts.
  void freeze(bool frozen);

  // A shell command run with DISPLAY set to this server; its standard output.
  std::string run(const std::string& command) const;
  // xdotool with these arguments.
  std::string xdotool(const std::string& arguments) const;
  // korvo-xwindow (through the emulator where it needs one); its exit code.
  int xwindow(const std::string& arguments) const;
  // The mapped windows of this title, however their names are encoded (xdotool finds only
  // some encodings); -1 when the count failed.
  int window_count(const std::string& title) const;
  // The whole screen.
  os::ImagePtr screenshot(const std::filesystem::path& png) const;

 private:
  void start_window_manager();
  void hold_number();
  pid_t pid_ = -1;
  bool holdsNumber_ = false;
  pid_t manager_ = -1;
  bool frozen_ = false;
  std::string name_;
};

// weston, Wayland's reference compositor, on a server of the test through its X11 backend: the
// server's screen is its output (800 x kWestonHeight at 0,0, a plain background of
// kWestonBackground), the server's keyboard, with its layout, and pointer are its seat's, so
// keys pressed on the server reach the Wayland client with the focus. It runs in a runtime
// directory of its own.
inline constexpr uint32_t kWestonBackground = 0x204060;
inline constexpr int kWestonHeight = 580;
class Weston {
 public:
  explicit Weston(const XServer& x);
  ~Weston();  // ends it, with its shell
  Weston(const Weston&) = delete;
  Weston& operator=(const Weston&) = delete;
  // Empty once its shell has drawn the output; else why it did not start.
  const std::string& failure() const { return failure_; }
  // What a client needs to reach it: its runtime directory and its socket's name.
  std::vector<std::string> client_environment() const;

 private:
  pid_t pid_ = -1;
  std::filesystem::path runtimeDir_;
  std::string failure_;
};

// A top-level window of the display: its id and its client area on the screen.
struct XWindow {
  std::string id;
  int x = 0, y = 0, width = 0, height = 0;
};
// The mapped windows with exactly this title, and the first of them, once it is there.
std::vector<XWindow> find_windows(const XServer& x, const std::string& title);
std::optional<XWindow> find_window(const XServer& x, const std::string& title);

// A runtime with one of the test programs as its embedded program, started in a directory of
// its own, on the display (no CI, so that it shows its windows) or headless.
class RuntimeProcess {
 public:
  RuntimeProcess(const std::string& role, const XServer* display,
                 const std::vector<std::string>& arguments = {});
  // On the compositor alone, through SDL's Wayland video: no X display is named to it.
  RuntimeProcess(const std::string& role, const Weston& wayland);
  ~RuntimeProcess();  // kills it when it still runs
  RuntimeProcess(const RuntimeProcess&) = delete;
  RuntimeProcess& operator=(const RuntimeProcess&) = delete;

  // The text of the file that the program's step of this name wrote; empty until it exists.
  std::string step(const std::string& name) const;
  // The lines of a file the program wrote, as they are in it.
  std::vector<std::string> lines(const std::string& name) const;
  // Waits for the process to end: its exit code, -1 when it is still running after `limit`.
  int wait_exit(std::chrono::seconds limit = std::chrono::seconds(300));
  // True once the process has ended (without waiting), so a wait for its window can stop early.
  bool ended();
  std::string standard_error() const;
  void signal(int sig) const;
  const std::filesystem::path& directory() const { return dir_; }
  // The signal that ended the process, 0 when it exited or still runs.
  int end_signal() const { return endSignal_; }

 private:
  void start(const std::string& role, const std::vector<std::string>& arguments,
             const std::vector<std::string>& environment);
  std::filesystem::path dir_;
  pid_t pid_ = -1;
  int exit_ = -1;
  int endSignal_ = 0;
};

// Copies a screenshot to the build's artifacts, where it stays after the test.
void keep_artifact(const std::filesystem::path& png, const std::string& name);

// The smallest rectangle (screen coordinates) holding every pixel of this colour; nothing when
// there is none.
std::optional<XWindow> colour_bounds(const os::DecodedImage& image, uint32_t rgb);

// Counts the pixels of the rectangle (screen coordinates) that `match` picks.
int count_pixels(const os::DecodedImage& image, int x, int y, int width, int height,
                 const std::function<bool(uint32_t rgb)>& match);
