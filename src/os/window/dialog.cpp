/*
 * Runs modal dialogs on the program thread. dialog_box creates a window of the dialog class, keeps
 * a Dialog record for it in a map keyed by the handle, and sends WM_INITDIALOG. It then loops: it
 * fires due timers, dispatches queued messages other than the runtime's requests, and gives the
 * user a turn, until end_dialog marks the record ended. The control calls and user actions read
 * and change the Control records by id, and user actions reach the procedure as WM_COMMAND through
 * send_message. The record is erased before the window is destroyed.
 */
#include "os/window/dialog.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <vector>

#include "os/window/dialog_window.h"
#include "os/process/end_requests.h"
#include "os/window/message_box.h"
#include "os/process/mmtimer.h"

namespace os {
namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* kDialogClass = "#32770";
// The runtime's posted requests: stop, run, end.
constexpr uint32_t kFirstRequest = WM_USER + 1, kLastRequest = WM_USER + 3;

// Live state of one template control. selection is -1 for none.
struct Control {
  DialogControl def;
  bool enabled = true;
  std::string text;
  std::vector<std::string> items;
  int32_t selection = -1;
};

// due is the next firing time. It is rescheduled from the moment it fired, so a late loop turn
// fires a timer once, not in a burst.
struct Timer {
  uint32_t id;
  uint32_t period;
  Clock::time_point due;
};

// ended and result are set only by end_dialog. window is made on the first user turn that has a
// display.
struct Dialog {
  const DialogTemplate* def = nullptr;
  DlgProc proc = nullptr;
  std::vector<Control> controls;
  std::vector<Timer> timers;
  bool ended = false;
  int32_t result = 0;
  std::unique_ptr<DialogWindow> window;  // shown to the person at the display
};

// Dialogs belong to the thread that runs them: the program thread.
std::map<HWND, Dialog>& dialogs() {
  static std::map<HWND, Dialog> table;
  return table;
}

// Read on every user turn, so a test may swap it while a dialog runs; null means the built-in
// choice.
std::atomic<DialogDriver> driverHook{nullptr};

Dialog* find(HWND h) {
  auto it = dialogs().find(h);
  return it == dialogs().end() ? nullptr : &it->second;
}

// Returns the first control whose id matches. Negative ids, such as -1 for a control without one,
// never match.
Control* control(HWND h, int32_t id) {
  Dialog* d = find(h);
  if (!d || id < 0) return nullptr;
  for (Control& c : d->controls)
    if (c.def.id == id) return &c;
  return nullptr;
}

// Always returns 0, whatever the procedure answers.
int32_t dialog_window_proc(HWND h, uint32_t message, uint32_t wParam, int32_t lParam) {
  Dialog* d = find(h);
  if (d && d->proc) d->proc(h, message, wParam, lParam);
  return 0;
}

// The code goes in the high 16 bits and the id in the low 16; for example, id 5 with CBN_SELCHANGE
// gives wParam 0x00010005.
void command(HWND h, int32_t id, uint32_t code) {
  send_message(h, WM_COMMAND, (code << 16) | (static_cast<uint32_t>(id) & 0xFFFF), 0);
}

void fire_timers(HWND h) {
  const auto now = Clock::now();
  Dialog* d = find(h);
  if (!d) return;
  // Due ids are collected before any WM_TIMER is sent, because the procedure may change the timers
  // vector while the loop walks it.
  std::vector<uint32_t> due;
  for (Timer& t : d->timers)
    if (now >= t.due) {
      due.push_back(t.id);
      t.due = now + std::chrono::milliseconds(t.period);
    }
  for (uint32_t id : due) {
    // The procedure may kill later timers or end the dialog on the way.
    d = find(h);
    if (!d || d->ended) return;
    // A timer killed by an earlier WM_TIMER in this pass is skipped.
    if (std::any_of(d->timers.begin(), d->timers.end(), [&](const Timer& t) { return t.id == id; }))
      send_message(h, WM_TIMER, id, 0);
  }
}

// A missing record counts as ended, so the loop cannot run on for an erased dialog.
bool ended(HWND h) {
  const Dialog* d = find(h);
  return !d || d->ended;
}

// The person at the display plays the user in the dialog's window; where no window can be
// made the dialog is cancelled, as without a display.
void users_turn(HWND h) {
  if (DialogDriver driver = driverHook.load()) return driver(h);
  Dialog* d = find(h);
  if (d && !d->window && interactive_display()) {
    d->window = DialogWindow::open(h, *d->def, [h] { return ended(h); });
    if (!d->window) std::fprintf(stderr, "%s: the dialog cannot be shown\n", d->def->caption);
  }
  if (d && d->window)
    d->window->turn();
  else
    dlg_user_close(h);
}

}  // namespace

int32_t dialog_box(const DialogTemplate& def, HWND, DlgProc proc, int32_t param) {
  (void)register_class(kDialogClass, dialog_window_proc);  // false: registered by an earlier dialog
  const HWND h =
      create_window(kDialogClass, def.caption, def.style, def.x, def.y, def.width, def.height);
  if (h == 0 || !proc) return -1;
  Dialog& d = dialogs()[h];
  d.def = &def;
  d.proc = proc;
  for (const DialogControl& c : def.controls)
    d.controls.push_back({c, true, c.text ? c.text : "", {}, -1});

  send_message(h, WM_INITDIALOG, 0, param);
  while (!ended(h)) {
    // Asked to end from outside: the dialog ends without an answer, and the program's pump
    // ends the program.
    if (end_asked()) {
      end_dialog(h, -1);
      break;
    }
    bool busy = false;
    fire_timers(h);
    Msg msg;
    // Only messages outside the request range are taken, so the runtime's requests stay queued for
    // its own pump.
    while (!ended(h) && peek_message_outside(msg, kFirstRequest, kLastRequest)) {
      dispatch_message(msg);
      busy = true;
    }
    if (ended(h)) break;
    users_turn(h);
    // A shown dialog is drawn some thirty times a second at most.
    if (!busy && !ended(h)) sleep_ms(find(h)->window ? 30 : 5);
  }
  // If the record has gone, the result is -1.
  const int32_t result = find(h) ? find(h)->result : -1;
  // Erasing first means messages sent while the window is destroyed find no record and never reach
  // the procedure.
  dialogs().erase(h);
  destroy_window(h);
  return result;
}

void end_dialog(HWND h, int32_t result) {
  if (Dialog* d = find(h)) {
    d->ended = true;
    d->result = result;
  }
}

bool set_timer(HWND h, uint32_t id, uint32_t periodMs) {
  Dialog* d = find(h);
  if (!d || periodMs == 0) return false;
  (void)kill_timer(h, id);  // a timer of that id is replaced, if there is one
  d->timers.push_back({id, periodMs, Clock::now() + std::chrono::milliseconds(periodMs)});
  return true;
}

bool kill_timer(HWND h, uint32_t id) {
  Dialog* d = find(h);
  // std::erase_if returns the number removed, so an unknown id gives false.
  return d && std::erase_if(d->timers, [&](const Timer& t) { return t.id == id; }) > 0;
}

void enable_dlg_item(HWND h, int32_t id, bool enable) {
  if (Control* c = control(h, id)) c->enabled = enable;
}

bool dlg_item_enabled(HWND h, int32_t id) {
  const Control* c = control(h, id);
  return c && c->enabled;
}

void set_dlg_item_text(HWND h, int32_t id, const char* text) {
  if (Control* c = control(h, id)) c->text = text ? text : "";
}

uint32_t get_dlg_item_text(HWND h, int32_t id, char* buffer, uint32_t size) {
  if (!buffer || size == 0) return 0;
  const Control* c = control(h, id);
  // With the text "Hello" and a size of 4, n is 3, the buffer holds "Hel" and its zero, and 3 is
  // returned. An unknown id yields an empty string and 0.
  const size_t n = c ? std::min<size_t>(c->text.size(), size - 1) : 0;
  if (n) std::memcpy(buffer, c->text.data(), n);
  buffer[n] = '\0';
  return static_cast<uint32_t>(n);
}

int32_t dlg_add_string(HWND h, int32_t id, const char* text) {
  Control* c = control(h, id);
  if (!c) return -1;
  c->items.emplace_back(text ? text : "");
  return static_cast<int32_t>(c->items.size() - 1);
}

void dlg_reset_content(HWND h, int32_t id) {
  if (Control* c = control(h, id)) {
    c->items.clear();
    c->selection = -1;
  }
}

void dlg_set_cur_sel(HWND h, int32_t id, int32_t index) {
  if (Control* c = control(h, id))
    c->selection = index >= 0 && static_cast<size_t>(index) < c->items.size() ? index : -1;
}

int32_t dlg_get_cur_sel(HWND h, int32_t id) {
  const Control* c = control(h, id);
  return c ? c->selection : -1;
}

int32_t dlg_item_count(HWND h, int32_t id) {
  const Control* c = control(h, id);
  return c ? static_cast<int32_t>(c->items.size()) : 0;
}

std::string dlg_item_string(HWND h, int32_t id, int32_t index) {
  const Control* c = control(h, id);
  if (!c || index < 0 || static_cast<size_t>(index) >= c->items.size()) return {};
  return c->items[static_cast<size_t>(index)];
}

void dlg_user_select(HWND h, int32_t id, int32_t index) {
  Control* c = control(h, id);
  // Unlike dlg_set_cur_sel, an index out of range here leaves the selection as it was and sends
  // nothing.
  if (!c || !c->enabled || index < 0 || static_cast<size_t>(index) >= c->items.size()) return;
  c->selection = index;
  command(h, id, CBN_SELCHANGE);
}

void dlg_user_click(HWND h, int32_t id) {
  const Control* c = control(h, id);
  if (c && c->enabled) command(h, id, BN_CLICKED);
}

void dlg_user_double_click(HWND h, int32_t id, int32_t index) {
  Control* c = control(h, id);
  if (!c || !c->enabled || index < 0 || static_cast<size_t>(index) >= c->items.size()) return;
  c->selection = index;
  command(h, id, LBN_DBLCLK);
}

void dlg_user_type(HWND h, int32_t id, const char* text) {
  Control* c = control(h, id);
  if (c && c->enabled) c->text = text ? text : "";
}

void dlg_user_key(HWND h, int32_t key) {
  // The key is sent as the control id whether or not such a control exists or is enabled.
  if (find(h)) command(h, key, BN_CLICKED);
}

void dlg_user_close(HWND h) {
  if (find(h)) send_message(h, WM_CLOSE, 0, 0);
}

void set_dialog_driver(DialogDriver driver) { driverHook = driver; }

}  // namespace os
