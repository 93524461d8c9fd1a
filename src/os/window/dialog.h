#pragma once
#include <cstdint>
#include <span>
#include <string>

#include "os/window/window.h"

// Modal dialogs in the platform's terms: a template of controls, a dialog procedure that gets
// WM_INITDIALOG, WM_COMMAND with the control id and notification code, WM_TIMER and WM_CLOSE,
// the control operations the procedure uses, and a modal loop on the calling thread that also
// dispatches the other windows' messages. The loop leaves the runtime's posted requests
// (WM_USER+1 to +3) queued for the runtime's own pump, so none is lost while a dialog is up.
//
// Who plays the user: a driver set by a test; else, without a display or under CI, the dialog
// is closed at once by its close box (a cancelled dialog); else the person at the display, in
// a window that shows the controls at their places (os/window/dialog_window.h).
namespace os {

enum : uint32_t { WM_INITDIALOG = 0x0110, WM_COMMAND = 0x0111, WM_TIMER = 0x0113 };
enum : uint32_t { BN_CLICKED = 0, CBN_SELCHANGE = 1, LBN_DBLCLK = 2 };

// Styles of the templates (informational here: lists and combo boxes never sort).
enum : uint32_t {
  WS_TABSTOP = 0x00010000,
  WS_GROUP = 0x00020000,
  WS_VSCROLL = 0x00200000,
  WS_BORDER = 0x00800000,
  DS_SETFONT = 0x40,
  DS_MODALFRAME = 0x80,
  DS_SETFOREGROUND = 0x200,
  DS_CENTER = 0x800,
  BS_PUSHBUTTON = 0x0,
  ES_AUTOHSCROLL = 0x80,
  ES_WANTRETURN = 0x1000,
  LBS_NOTIFY = 0x1,
  LBS_NOINTEGRALHEIGHT = 0x100,
  CBS_DROPDOWNLIST = 0x3,
  SS_LEFT = 0x0,
};

enum class ControlClass { Button, Edit, ListBox, ComboBox, Static };

struct DialogControl {
  int32_t id;  // -1: none
  ControlClass kind;
  const char* text;
  int16_t x, y, width, height;  // dialog units
  uint32_t style;               // beyond child and visible
};

struct DialogTemplate {
  int32_t id;
  const char* caption;
  const char* font;
  int16_t pointSize;
  int16_t x, y, width, height;
  uint32_t style;
  std::span<const DialogControl> controls;
};

// TRUE when the procedure handled the message.
using DlgProc = int32_t (*)(HWND dialog, uint32_t message, uint32_t wParam, int32_t lParam);

// Runs the dialog modally until the procedure ends it; the value it gave, or -1 when the
// dialog cannot be made.
int32_t dialog_box(const DialogTemplate& dialog, HWND owner, DlgProc proc, int32_t param);
void end_dialog(HWND dialog, int32_t result);

// Dialog timers: WM_TIMER (wParam the id) every period while the dialog's loop runs.
[[nodiscard]] bool set_timer(HWND dialog, uint32_t id, uint32_t periodMs);
[[nodiscard]] bool kill_timer(HWND dialog, uint32_t id);

// The controls, by id.
void enable_dlg_item(HWND dialog, int32_t id, bool enable);
bool dlg_item_enabled(HWND dialog, int32_t id);
void set_dlg_item_text(HWND dialog, int32_t id, const char* text);
// Copies at most size - 1 bytes and a terminating zero; returns the bytes copied.
uint32_t get_dlg_item_text(HWND dialog, int32_t id, char* buffer, uint32_t size);
// List and combo boxes: append a line (its index), empty, select (-1: none), the selection.
int32_t dlg_add_string(HWND dialog, int32_t id, const char* text);
void dlg_reset_content(HWND dialog, int32_t id);
void dlg_set_cur_sel(HWND dialog, int32_t id, int32_t index);
int32_t dlg_get_cur_sel(HWND dialog, int32_t id);
int32_t dlg_item_count(HWND dialog, int32_t id);
std::string dlg_item_string(HWND dialog, int32_t id, int32_t index);

// What the user does; each reaches the procedure as the platform's notification, and a disabled
// control does nothing.
void dlg_user_select(HWND dialog, int32_t comboId, int32_t index);
void dlg_user_click(HWND dialog, int32_t buttonId);
void dlg_user_double_click(HWND dialog, int32_t listId, int32_t index);
void dlg_user_type(HWND dialog, int32_t editId, const char* text);
void dlg_user_key(HWND dialog, int32_t key);  // IDOK (Enter) or IDCANCEL (Escape)
void dlg_user_close(HWND dialog);

// Plays the user in place of the built-in choice (tests): called on every turn of the loop.
// Null restores the built-in choice.
using DialogDriver = void (*)(HWND dialog);
void set_dialog_driver(DialogDriver driver);

}  // namespace os
