#pragma once
#include <cstdint>
#include <string>

// Windows and messages in the terms the runtime expects of the platform: one message queue that
// any thread may post to, drained on the program thread, with the platform's message numbers,
// parameters and results. Window input arrives from SDL2 and is translated here, in the pump.
namespace os {

using HWND = uint32_t;  // 0 is no window; a destroyed window's handle is never handed out again
using WndProc = int32_t (*)(HWND window, uint32_t message, uint32_t wParam, int32_t lParam);

struct Msg {
  HWND window;
  uint32_t message;
  uint32_t wParam;
  int32_t lParam;
};

struct Rect {
  int32_t left, top, right, bottom;
};

struct Point {
  int32_t x, y;
};

enum : uint32_t {
  WM_ACTIVATE = 0x0006,
  WM_PAINT = 0x000F,
  WM_CLOSE = 0x0010,
  WM_ERASEBKGND = 0x0014,
  WM_ACTIVATEAPP = 0x001C,
  WM_SETCURSOR = 0x0020,
  WM_KEYDOWN = 0x0100,
  WM_KEYUP = 0x0101,
  WM_SYSKEYDOWN = 0x0104,
  WM_SYSKEYUP = 0x0105,
  WM_MOUSEMOVE = 0x0200,
  WM_LBUTTONDOWN = 0x0201,
  WM_LBUTTONUP = 0x0202,
  WM_RBUTTONDOWN = 0x0204,
  WM_RBUTTONUP = 0x0205,
  WM_MBUTTONDOWN = 0x0207,
  WM_MBUTTONUP = 0x0208,
  WM_MOUSEWHEEL = 0x020A,
  WM_USER = 0x0400,
};

enum : uint32_t { WA_INACTIVE = 0, WA_ACTIVE = 1 };
enum : uint32_t { VK_TAB = 0x09, VK_ESCAPE = 0x1B };
enum : uint32_t { MK_LBUTTON = 0x01, MK_RBUTTON = 0x02, MK_MBUTTON = 0x10 };
enum : int32_t {
  SW_HIDE = 0,
  SW_SHOWNORMAL = 1,
  SW_SHOWMINIMIZED = 2,
  SW_SHOWMAXIMIZED = 3,
  SW_SHOW = 5,
  SW_MINIMIZE = 6
};
enum : uint32_t {
  WS_MAXIMIZEBOX = 0x00010000,
  WS_MINIMIZEBOX = 0x00020000,
  WS_THICKFRAME = 0x00040000,
  WS_SYSMENU = 0x00080000,
  WS_CAPTION = 0x00C00000,
  WS_OVERLAPPEDWINDOW = 0x00CF0000,
  WS_VISIBLE = 0x10000000,
  WS_POPUP = 0x80000000,
};
enum : uint32_t { SWP_NOSIZE = 0x1, SWP_NOMOVE = 0x2, SWP_NOZORDER = 0x4, SWP_FRAMECHANGED = 0x20 };

// Window classes: a name and its procedure.
[[nodiscard]] bool register_class(const char* name, WndProc proc);
[[nodiscard]] bool unregister_class(const char* name);

[[nodiscard]] HWND create_window(const char* className, const char* title, uint32_t style,
                                 int32_t x, int32_t y, int32_t width, int32_t height);
void destroy_window(HWND window);
bool is_window(HWND window);
// Paints the window once when it is visible and needs painting.
void update_window(HWND window);
void show_window(HWND window, int32_t command);
bool is_visible(HWND window);
void set_window_title(HWND window, const char* title);
std::string window_title(HWND window);  // "" for no window
uint32_t window_style(HWND window);
// WS_VISIBLE shows the window and its absence hides it; a caption gives it a frame, which
// WS_THICKFRAME makes resizable.
void set_window_style(HWND window, uint32_t style);

// The client area: its size is the window's own, set by whoever shows the window.
Rect client_rect(HWND window);
void set_client_size(HWND window, int32_t width, int32_t height);
// The window's rectangle on the screen, its frame included, and a client point on the screen.
Rect window_rect(HWND window);
Point client_to_screen(HWND window, Point client);
// Places the window's rectangle (frame included); SWP_NOMOVE and SWP_NOSIZE keep the position
// or the size. The z-order flags change nothing here.
void set_window_pos(HWND window, int32_t x, int32_t y, int32_t width, int32_t height,
                    uint32_t flags);
void move_window(HWND window, int32_t x, int32_t y, int32_t width, int32_t height, bool repaint);
// Any thread: the window gets a WM_PAINT at the next pump (one, however often it is asked).
void invalidate_rect(HWND window);

// Posting is safe from any thread; a message for a window that no longer exists is dropped.
[[nodiscard]] bool post_message(HWND window, uint32_t message, uint32_t wParam, int32_t lParam);
// Takes the next message without waiting; false when there is none.
bool peek_message(Msg& msg);
// Takes the next message whose number lies outside low..high without waiting; those inside
// stay queued in their order (a modal loop leaves the runtime's posted requests to its pump).
bool peek_message_outside(Msg& msg, uint32_t low, uint32_t high);
// Waits for the next message.
void get_message(Msg& msg);
// Calls the procedure of the message's window.
int32_t dispatch_message(const Msg& msg);
int32_t send_message(HWND window, uint32_t message, uint32_t wParam, int32_t lParam);
int32_t def_window_proc(HWND window, uint32_t message, uint32_t wParam, int32_t lParam);

// The pointer, in screen coordinates.
Point cursor_pos();
Point screen_to_client(HWND window, Point p);
void set_capture(HWND window);
void release_capture();
HWND capture_window();
// Hides the pointer over the client area (the platform's "no cursor").
void set_no_cursor(bool none);
bool no_cursor();
// The pointer display counter: adds 1 (show) or takes 1 away and returns the new count; the
// pointer shows while the count is 0 or more.
int32_t show_cursor(bool show);
// Moves the pointer to a point of the window's client area.
void warp_pointer(HWND window, Point client);

HWND desktop_window();
void set_foreground_window(HWND window);
HWND foreground_window();

// Painting brackets (the validation of the window's update region).
void begin_paint(HWND window);
void end_paint(HWND window);

// Input events as the pump sees them, for code (and tests) that feed the queue directly.
void queue_input_message(HWND window, uint32_t message, uint32_t wParam, int32_t lParam);

}  // namespace os
