#pragma once
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/handle_set.h"
#include "base/ref.h"
#include "os/ddraw/interface.h"
#include "os/window/interface.h"
#include "platform/gfx_driver.h"

class Debugger;
class AudioSystem;
class InputSystem;
class GraphicsDevice;
class FileSystem;
class Timer;

// A user library loaded by a CallDLL, with the procedures looked up in it so far.
struct UserLibrary {
  void* module;
  std::map<std::string, void*, std::less<>> procs;
};

// The one owner of the runtime window and every device; the program thread meets the system
// through it.
class PlatformRuntime {
 public:
  static PlatformRuntime* current;

  // Null while another platform runtime exists.
  static PlatformRuntime* create(void* instance, const char* arguments, Debugger* debugger);
  // Acts only on `current`.
  static void destroy(PlatformRuntime* runtime);

  PlatformRuntime(const PlatformRuntime&) = delete;
  PlatformRuntime& operator=(const PlatformRuntime&) = delete;

  // The pump: true while the program may go on, false once it must end.
  bool idle();
  // Waits, pumping at least every 100 ms; false when the program must end.
  bool delay(int32_t milliseconds);
  void stop();
  void suspend();
  void resume();
  void requestSuspend();
  // The end request: the program ends at this pump, and reports no more to the debugger.
  void endRequested();
  void requestResume();
  void acquireInput();
  void unacquireInput();

  // Callable from any thread.
  void asyncStop();
  void asyncRun();
  void asyncEnd();

  void debugError(const char* text);
  void debugInfo(const char* text);
  void debugLog(const char* text);
  void debugStmt(int32_t a, int32_t b);
  void debugEnter(int32_t a, int32_t b, int32_t c);
  void debugLeave();

  int32_t windowProc(os::HWND hwnd, uint32_t message, uint32_t wParam, int32_t lParam);

  // Devices, opened and closed as their subsystems specify.
  // Starts the sound system and makes the AudioSystem; null when one exists or the sound
  // system cannot start (the program then runs without sound).
  AudioSystem* openAudio();
  // The audio system, started at the first call that needs it (a sound, music, a CD track, a
  // movie's sound): a program without sound never starts the sound system and its thread. Tries
  // once a run; null without sound.
  AudioSystem* audioOnFirstUse();
  // Acts only on `audio`.
  void closeAudio(AudioSystem* system);
  // Display modes: a window (flags kGfxWindowed), a scaled window (with kGfxScaled) or full
  // screen on a driver. Null while a mode is open or when the mode cannot be set.
  GraphicsDevice* openGraphics(int32_t width, int32_t height, int32_t depth, int32_t driver,
                               int32_t flags);
  // Acts only on `graphics`.
  void closeGraphics(GraphicsDevice* device);
  GraphicsDevice* openWindowedGraphics(int32_t width, int32_t height, bool threeD);
  GraphicsDevice* openExclusiveGraphics(int32_t width, int32_t height, int32_t depth, bool threeD);
  // Depth 0 picks the depth whose capabilities score best.
  bool setDisplayMode(int32_t width, int32_t height, int32_t depth, bool threeD,
                      os::DirectDraw* dd);
  void saveWindowState();
  void restoreWindowState();
  // Presents the back buffer: a page flip in full screen, a copy into the window otherwise.
  void flip(bool vwait);
  // Null when input is already open or DirectInput cannot start.
  InputSystem* openInput();
  void closeInput(InputSystem* system);
  // Null while a file system is open.
  FileSystem* openFileSystem();
  // Acts only on `fileSystem`.
  void closeFileSystem(FileSystem* system);
  // Keyboard and mouse through DirectInput in full screen (on), or from window messages (off).
  void enableDirectInput(bool enable);
  void refreshWindow();
  // Display drivers and their modes; indices 0-based.
  void enumGfxDrivers();
  void clearGfxDrivers();
  int32_t countGfxDrivers();
  std::string gfxDriverName(int32_t driver, int32_t* flags = nullptr) const;
  int32_t countGfxModes(int32_t driver) const;
  void gfxModeInfo(int32_t driver, int32_t mode, int32_t* width, int32_t* height, int32_t* depth,
                   int32_t* flags = nullptr) const;
  // The system pointer to a display position.
  void movePointer(int32_t x, int32_t y);

  // Services of the system commands, the pointer commands and CallDLL.
  std::string commandLine() const;
  // Starts a program or opens a document, never through a command interpreter; true once started.
  bool execFile(std::string_view command);
  void setTitle(std::string_view title, std::string_view closePrompt);
  void setPointerVisible(bool visible);
  // Null for a rate outside 1..1000 Hz or when no timer can be made.
  Timer* createTimer(int32_t rate);
  // Ignores anything but a live timer.
  void freeTimer(Timer* handle);
  std::string systemProperty(std::string_view key);
  // 0 when the library or the procedure cannot be found.
  int32_t callDll(std::string_view library, std::string_view procedure, void* in, int32_t inSize,
                  void* out, int32_t outSize);

  // The runtime window and the devices open on it (null when closed).
  os::HWND window() const { return window_; }
  AudioSystem* audio() const { return audio_; }
  InputSystem* input() const { return input_; }
  GraphicsDevice* graphics() const { return graphics_; }
  FileSystem* fileSystem() const { return fileSystem_; }
  // 0 off; while on, one more than the times the devices were acquired since it was turned on.
  int32_t directInput() const { return directInput_; }
  const HandleSet<Timer>& liveTimers() const { return liveTimers_; }

 private:
  friend void refresh_timer_proc(void* context);
  friend struct PlatformRuntimeProbe;  // tests only

  PlatformRuntime(void* instance, const char* arguments, os::HWND window);
  ~PlatformRuntime();
  void report(const char* text, bool serious);
  void keyInput(uint32_t message, int32_t lParam);
  void freeLiveTimers();
  void freeUserLibraries();

  os::HWND window_;
  void* instance_;
  AudioSystem* audio_ = nullptr;
  bool audioTried_ = false;  // audioOnFirstUse has tried to open it
  InputSystem* input_ = nullptr;
  // Read by the refresh timer's thread as well; published only once the device is whole.
  std::atomic<GraphicsDevice*> graphics_{nullptr};
  FileSystem* fileSystem_ = nullptr;
  os::Rect savedRect_;
  uint32_t savedStyle_;
  std::string commandText_;
  uint8_t pointerVisible_ = 1;
  std::string title_;
  std::string closePrompt_;
  uint8_t allDrivers_ = 0;
  std::vector<std::unique_ptr<GfxDriver>> drivers_;
  GfxDriver* currentDriver_ = nullptr;
  int32_t directInput_ = 0;
  HandleSet<Timer> liveTimers_;
  std::map<std::string, UserLibrary, std::less<>> userLibraries_;
  uint32_t savedStackPointer_ = 0;
};

inline constexpr const char* kRuntimeClassName = "Korvo Runtime Class";

// The posted requests.
enum : uint32_t {
  kStopRequest = os::WM_USER + 1,
  kRunRequest = os::WM_USER + 2,
  kEndRequest = os::WM_USER + 3,
};

enum : int32_t { kNoDisplay = 0, kScaledWindow = 1, kWindowed = 2, kFullScreen = 3 };

// Module-wide state of the platform runtime, besides PlatformRuntime::current; set for each
// runtime by PlatformRuntime::create.
struct PlatformState {
  Debugger* platformDebugger = nullptr;
  // 0 none, 1 scaled window, 2 window, 3 full screen; the refresh timer reads it from its own
  // thread.
  std::atomic<int32_t> displayMode{kNoDisplay};
  uint8_t programRunning = 0;
  uint8_t programSuspended = 0;
  uint8_t inTransition = 0;
  // The windowed display modes (display_modes.cpp).
  Ref<os::Surface> primarySurface;  // null outside the windowed modes
  Ref<os::Clipper> windowClipper;   // null outside the windowed modes
  uint32_t refreshTimerId = 0;      // the 100 ms refresh timer, 0 when none
  // The buffers' modification counts when the window last showed them; the refresh timer
  // writes the front one from its own thread.
  std::atomic<int32_t> lastShownCount{0};
  std::atomic<int32_t> lastShownBackCount{0};
};
extern PlatformState platformState;

// The registered window procedure.
int32_t platform_window_proc(os::HWND hwnd, uint32_t message, uint32_t wParam, int32_t lParam);
