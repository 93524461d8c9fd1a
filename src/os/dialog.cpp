/*
 * Runs modal dialogs without native widgets: each dialog is a record of its controls' state, keyed
 * by window handle, which the dialog procedure reads and changes through the dlg_ item functions.
 * dialog_box creates the window, sends WM_INITDIALOG, then loops firing timers, dispatching
 * messages and giving the user a turn until end_dialog marks the record ended. The user's turn
 * goes to an installed driver, to closing the dialog when no display is interactive, or to a
 * message box built from the controls. The dlg_user_ functions stand in for user actions: they
 * change state and send the procedure its WM_COMMAND notification.
 */
#include "os/dialog.h"

#include <SDL2/SDL.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <map>
#include <vector>

#include "os/message_box.h"
#include "os/mmtimer.h"

namespace os {
namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* kDialogClass = "#32770";
// The runtime's posted requests: stop, run, end.
constexpr uint32_t kFirstRequest = WM_USER + 1, kLastRequest = WM_USER + 3;
// While this pause runs, choose_in_box returns at once, so the loop keeps dispatching messages and
// firing timers and the procedure can update the controls before the box shows again.
constexpr auto kRefreshPause = std::chrono::milliseconds(1100);

struct Control {
  DialogControl def;
  bool enabled = true;
  std::string text;
  std::vector<std::string> items;
  // -1 means nothing selected; dlg_set_cur_sel and dlg_reset_content keep it either -1 or a valid
  // index into items.
  int32_t selection = -1;
};

struct Timer {
  uint32_t id;
  uint32_t period;
  // Next firing time; fire_timers moves it a full period past the moment it fired, so missed
  // periods are not made up.
  Clock::time_point due;
};

struct Dialog {
  const DialogTemplate* def = nullptr;
  DlgProc proc = nullptr;
  std::vector<Control> controls;
  std::vector<Timer> timers;
  bool ended = false;
  int32_t result = 0;
  Clock::time_point quietUntil;  // the built-in choice waits for a refresh
};

// Dialogs belong to the thread that runs them: the program thread.
std::map<HWND, Dialog>& dialogs() {
  // std::map keeps each Dialog at a fixed address while others are added, so a nested dialog_box
  // does not move the record an outer one is using.
  static std::map<HWND, Dialog> table;
  return table;
}

std::atomic<DialogDriver> driverHook{nullptr};

Dialog* find(HWND h) {
  auto it = dialogs().find(h);
  return it == dialogs().end() ? nullptr : &it->second;
}

Control* control(HWND h, int32_t id) {
  Dialog* d = find(h);
  if (!d || id < 0) return nullptr;
  for (Control& c : d->controls)
    if (c.def.id == id) return &c;
  return nullptr;
}

int32_t dialog_window_proc(HWND h, uint32_t message, uint32_t wParam, int32_t lParam) {
  Dialog* d = find(h);
  if (d && d->proc) d->proc(h, message, wParam, lParam);
  // The procedure's own return value is dropped; every message reports 0.
  return 0;
}

void command(HWND h, int32_t id, uint32_t code) {
  // wParam holds the notification code in the high 16 bits and the control id in the low 16: id 5
  // with code 1 gives 0x00010005.
  send_message(h, WM_COMMAND, (code << 16) | (static_cast<uint32_t>(id) & 0xFFFF), 0);
}

void fire_timers(HWND h) {
  const auto now = Clock::now();
  Dialog* d = find(h);
  if (!d) return;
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
    if (std::any_of(d->timers.begin(), d->timers.end(), [&](const Timer& t) { return t.id == id; }))
      send_message(h, WM_TIMER, id, 0);
  }
}

// The built-in choice where a display exists: a message box that shows the controls' state and
// offers as buttons what they offer: another item of a combo box, a line of a list (a double
// click), each push button, and a pause for the dialog to refresh. A button pressed while an
// edit box is empty first types the machine's name into it, as no text can be typed in a box.
void choose_in_box(HWND h) {
  Dialog* d = find(h);
  if (!d || Clock::now() < d->quietUntil) return;
  struct Choice {
    enum { Select, DoubleClick, Click, Pause } what;
    int32_t id, index;
    std::string label;
  };
  std::vector<Choice> choices;
  std::string text, label;
  for (const Control& c : d->controls) {
    if (c.def.kind == ControlClass::Static) {
      // A Static control's text becomes the label of the next control; each non-static control
      // uses it up, as label is cleared after it.
      label = c.def.text ? c.def.text : "";
      continue;
    }
    if (c.def.kind == ControlClass::ComboBox) {
      text += label + ": " + (c.selection >= 0 ? c.items[static_cast<size_t>(c.selection)] : "") + "\n";
      // The selected item is not offered again, so only a change can be chosen; a disabled combo
      // box is shown but offers nothing.
      for (size_t i = 0; c.enabled && i < c.items.size(); ++i)
        if (static_cast<int32_t>(i) != c.selection)
          choices.push_back({Choice::Select, c.def.id, static_cast<int32_t>(i), c.items[i]});
    } else if (c.def.kind == ControlClass::ListBox) {
      text += label + ":\n";
      for (const std::string& item : c.items) text += "  " + item + "\n";
      // Only the first six lines become buttons, though every line is listed in the message.
      for (size_t i = 0; c.enabled && i < c.items.size() && i < 6; ++i)
        choices.push_back({Choice::DoubleClick, c.def.id, static_cast<int32_t>(i), c.items[i]});
    } else if (c.def.kind == ControlClass::Edit) {
      text += label + ": " + c.text + "\n";
    } else if (c.def.kind == ControlClass::Button && c.enabled) {
      choices.push_back({Choice::Click, c.def.id, 0, c.def.text ? c.def.text : ""});
    }
    label.clear();
  }
  // Refresh is always the last button, so the box never has zero buttons.
  choices.push_back({Choice::Pause, 0, 0, "Refresh"});

  std::vector<SDL_MessageBoxButtonData> buttons;
  for (size_t i = 0; i < choices.size(); ++i)
    buttons.push_back({0, static_cast<int>(i), choices[i].label.c_str()});
  SDL_MessageBoxData box{};
  box.flags = SDL_MESSAGEBOX_INFORMATION;
  box.title = d->def->caption;
  box.message = text.c_str();
  box.numbuttons = static_cast<int>(buttons.size());
  box.buttons = buttons.data();
  int pressed = -1;
  // A box that fails, a press matching no button, or closing it without a choice all count as the
  // user closing the dialog.
  if (SDL_ShowMessageBox(&box, &pressed) != 0 || pressed < 0 ||
      static_cast<size_t>(pressed) >= choices.size()) {
    dlg_user_close(h);
    return;
  }
  const Choice c = choices[static_cast<size_t>(pressed)];
  switch (c.what) {
    case Choice::Select:
      dlg_user_select(h, c.id, c.index);
      break;
    case Choice::DoubleClick:
      dlg_user_double_click(h, c.id, c.index);
      break;
    case Choice::Click:
      if ((d = find(h)))
        for (Control& e : d->controls)
          if (e.def.kind == ControlClass::Edit && e.enabled && e.text.empty()) {
            char name[256] = {};
            // gethostname gets one byte less than the zeroed buffer, so a cut-off name stays
            // terminated.
            if (gethostname(name, sizeof name - 1) == 0) e.text = name;
          }
      dlg_user_click(h, c.id);
      break;
    case Choice::Pause:
      if ((d = find(h))) d->quietUntil = Clock::now() + kRefreshPause;
      break;
  }
}

void users_turn(HWND h) {
  // An installed driver takes every turn, even where a display exists.
  if (DialogDriver driver = driverHook.load())
    driver(h);
  else if (!interactive_display())
    dlg_user_close(h);
  else
    choose_in_box(h);
}

bool ended(HWND h) {
  const Dialog* d = find(h);
  return !d || d->ended;
}

}  // namespace

int32_t dialog_box(const DialogTemplate& def, HWND, DlgProc proc, int32_t param) {
  register_class(kDialogClass, dialog_window_proc);
  const HWND h = create_window(kDialogClass, def.caption, def.style, def.x, def.y, def.width, def.height);
  // A window that cannot be made or a missing procedure gives -1 without running the loop.
  if (h == 0 || !proc) return -1;
  Dialog& d = dialogs()[h];
  d.def = &def;
  d.proc = proc;
  for (const DialogControl& c : def.controls) d.controls.push_back({c, true, c.text ? c.text : "", {}, -1});

  // param reaches the procedure as lParam; if the procedure ends the dialog here, the loop never
  // starts.
  send_message(h, WM_INITDIALOG, 0, param);
  while (!ended(h)) {
    bool busy = false;
    fire_timers(h);
    Msg msg;
    // Dispatching stops as soon as a message ends the dialog; the runtime's request range is
    // passed to peek_message_outside.
    while (!ended(h) && peek_message_outside(msg, kFirstRequest, kLastRequest)) {
      dispatch_message(msg);
      busy = true;
    }
    if (ended(h)) break;
    users_turn(h);
    // Sleeps only after an idle pass, so a busy dialog drains its queue without pauses.
    if (!busy && !ended(h)) sleep_ms(5);
  }
  // -1 when the record has gone; otherwise the value given to end_dialog.
  const int32_t result = find(h) ? find(h)->result : -1;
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
  // Setting an id that already runs restarts it with the new period, so ids stay unique; the first
  // firing comes one period after the call.
  kill_timer(h, id);
  d->timers.push_back({id, periodMs, Clock::now() + std::chrono::milliseconds(periodMs)});
  return true;
}

bool kill_timer(HWND h, uint32_t id) {
  Dialog* d = find(h);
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
  // Copies at most size - 1 bytes and always terminates: text "hello" with size 4 gives "hel" and
  // returns 3. An unknown control gives an empty string.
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
  // Unlike dlg_set_cur_sel, the user's actions need an enabled control and a valid index, and they
  // notify the procedure.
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
  // Typing sends no notification; the procedure sees the text only when it reads it.
  if (c && c->enabled) c->text = text ? text : "";
}

void dlg_user_key(HWND h, int32_t key) {
  // The key value is sent as the control id of a BN_CLICKED command, whether or not such a control
  // exists.
  if (find(h)) command(h, key, BN_CLICKED);
}

void dlg_user_close(HWND h) {
  if (find(h)) send_message(h, WM_CLOSE, 0, 0);
}

void set_dialog_driver(DialogDriver driver) { driverHook = driver; }

}  // namespace os
