// Making, connecting, opening and closing the multiplay module's one DirectPlay object: the
// set-up dialog "Start Multiplayer Game", and hosting and joining by name over TCP/IP.
#include <cstring>
#include <memory>
#include <string>

#include "base/run_state.h"
#include "net/multiplay.h"
#include "os/window/interface.h"
#include "platform/platform_runtime.h"

namespace {

// The dialog's refresh timer id. refresh_timer holds it while the timer runs and 0 otherwise.
constexpr uint32_t kRefreshTimer = 1;
// While a connection is chosen, the list of games is enumerated again every second.
constexpr uint32_t kRefreshMs = 1000;
// The space given to dplay_create_address for the TCP/IP address. size tells it how much space
// there is.
constexpr size_t kAddressRoom = 256;
// Used for every session this program creates, from both the dialog and HostNetGame. Host
// migration is what lets RecvNetMsg report becoming host.
constexpr uint32_t kSessionFlags = os::DPSESSION_MIGRATEHOST | os::DPSESSION_NOMESSAGEID |
                                   os::DPSESSION_KEEPALIVE | os::DPSESSION_DIRECTPLAYPROTOCOL |
                                   os::DPSESSION_OPTIMIZELATENCY;

enum : uint32_t {
  kWarning = 0x30,
  kWarningOnTop = 0x50030,
  kInformationOnTop = 0x50040,
};

// The ids link the controls to the cases in dialog_command. Labels that are never addressed use
// -1.
constexpr os::DialogControl kControls[] = {
    {kDialogCancel, os::ControlClass::Button, "Cancel", 135, 178, 45, 14,
     os::WS_TABSTOP | os::BS_PUSHBUTTON},
    {kDialogCreate, os::ControlClass::Button, "Create new game", 10, 178, 67, 14,
     os::WS_TABSTOP | os::BS_PUSHBUTTON},
    {kDialogName, os::ControlClass::Edit, "", 10, 155, 170, 12,
     os::WS_TABSTOP | os::WS_BORDER | os::ES_AUTOHSCROLL | os::ES_WANTRETURN},
    {kDialogGames, os::ControlClass::ListBox, "", 10, 53, 170, 82,
     os::WS_TABSTOP | os::WS_BORDER | os::WS_VSCROLL | os::LBS_NOTIFY | os::LBS_NOINTEGRALHEIGHT},
    {kDialogConnection, os::ControlClass::ComboBox, "", 10, 22, 170, 60,
     os::WS_TABSTOP | os::WS_VSCROLL | os::CBS_DROPDOWNLIST},
    {-1, os::ControlClass::Static, "Connection", 10, 11, 170, 8, os::WS_GROUP | os::SS_LEFT},
    {-1, os::ControlClass::Static, "Games in progress", 10, 42, 170, 8, os::WS_GROUP | os::SS_LEFT},
    {-1, os::ControlClass::Static, "Name for new game", 10, 144, 170, 8,
     os::WS_GROUP | os::SS_LEFT},
};

// clang-format off
constexpr os::DialogTemplate kSessionDialog{
    101, "Start Multiplayer Game", "MS Sans Serif", 8, 0, 0, 190, 199,
    os::WS_POPUP | os::WS_VISIBLE | os::WS_CAPTION | os::WS_SYSMENU | os::DS_MODALFRAME |
        os::DS_CENTER | os::DS_SETFOREGROUND | os::DS_SETFONT,
    kControls};
// clang-format on

os::DPSESSIONDESC2 create_description(const std::string& name) {
  os::DPSESSIONDESC2 d{};
  d.dwSize = sizeof d;
  d.dwFlags = kSessionFlags;
  d.guidApplication = os::GUID_NULL;
  // A maximum of 0 puts no limit on the number of players.
  d.dwMaxPlayers = 0;
  d.lpszSessionNameA = name.c_str();
  return d;
}

os::DPSESSIONDESC2 enumerate_description() {
  os::DPSESSIONDESC2 d{};
  d.dwSize = sizeof d;
  d.guidApplication = os::GUID_NULL;
  return d;
}

os::DPSESSIONDESC2 join_description(const os::GUID& instance) {
  os::DPSESSIONDESC2 d{};
  d.dwSize = sizeof d;
  d.guidInstance = instance;
  return d;
}

void warn(os::HWND window, const std::string& text, const char* caption, uint32_t style) {
  os::message_box(window, text.c_str(), caption, style);
}

bool enum_session(const os::DPSESSIONDESC2* d, uint32_t*, uint32_t, void*) {
  if (!d) return false;  // the time-out report
  // Each session found is appended, so callers empty the list with multiplay_free_sessions before
  // enumerating again.
  multiplay.net_sessions.push_back(std::make_unique<kvNetSession>(
      kvNetSession{d->guidInstance, d->lpszSessionNameA ? d->lpszSessionNameA : "", d->dwMaxPlayers,
                   d->dwCurrentPlayers, d->dwUser1, d->dwUser2}));
  return true;
}

// Offers only the connections whose service provider can be initialised on this machine.
bool enum_connection(const os::GUID* provider, const void* address, uint32_t size,
                     const os::DPNAME* name, uint32_t, void*) {
  // A temporary object tests each provider. If even that object cannot be made, the enumeration
  // stops.
  std::unique_ptr<os::DirectPlay> scratch = os::DirectPlay::create();
  if (!scratch) return false;
  const os::HRESULT hr = scratch->InitializeConnection(address, 0);
  scratch.reset();
  // A provider that cannot be initialised is skipped, and the enumeration goes on to the next one.
  if (os::hr_failed(hr)) return true;
  const auto* bytes = static_cast<const uint8_t*>(address);
  multiplay.net_connections.push_back(std::make_unique<kvNetConnection>(
      kvNetConnection{*provider, name && name->lpszShortNameA ? name->lpszShortNameA : "",
                      std::vector<uint8_t>(bytes, bytes + size)}));
  return true;
}

bool create_dp(os::HWND window) {
  // An existing object is kept, and a new one is made only when none exists.
  if (!multiplay.directplay) multiplay.directplay = os::DirectPlay::create();
  if (multiplay.directplay) return true;
  warn(window, "Error opening DirectPlay", "DirectPlay Error", kWarning);
  return false;
}

void stop_refresh(os::HWND window) {
  if (multiplay.refresh_timer != 0)
    (void)os::kill_timer(window, multiplay.refresh_timer);  // stopped
  multiplay.refresh_timer = 0;
}

void end_dialog(os::HWND window, int32_t result) {
  stop_refresh(window);
  // Cancelling also closes the session, so a cancelled dialog leaves no object behind.
  if (result == 0) multiplay_close_session(window);
  os::end_dialog(window, result);
}

bool refresh_sessions(os::HWND window) {
  if (!multiplay.directplay) return false;
  // The list is rebuilt from scratch each time, so earlier entries are removed from both the state
  // and the list box.
  multiplay_free_sessions();
  os::enable_dlg_item(window, kDialogGames, true);
  os::dlg_reset_content(window, kDialogGames);
  const os::DPSESSIONDESC2 d = enumerate_description();
  const os::HRESULT hr =
      multiplay.directplay->EnumSessions(&d, 0, enum_session, nullptr, os::DPENUMSESSIONS_ASYNC);
  if (os::hr_failed(hr)) {
    // A failed enumeration closes the object. The caller then resets the dialog to no connection.
    multiplay_close_session(window);
    if (hr != os::DPERR_USERCANCEL)
      warn(window, "Unable to enumerate sessions", "DirPlay Error", kWarning);
    return false;
  }
  if (multiplay.refresh_timer == 0) {
    multiplay.refresh_timer = kRefreshTimer;
    (void)os::set_timer(window, kRefreshTimer, kRefreshMs);  // without it the list is not refreshed
  }
  for (const auto& s : multiplay.net_sessions)
    os::dlg_add_string(window, kDialogGames, s->name.c_str());
  // The placeholder line is disabled. join_game's range check also rejects index 0 when there are
  // no sessions.
  if (multiplay.net_sessions.empty()) {
    os::dlg_add_string(window, kDialogGames, "<no games found>");
    os::enable_dlg_item(window, kDialogGames, false);
  }
  return true;
}

bool select_connection(os::HWND window) {
  const int32_t i = os::dlg_get_cur_sel(window, kDialogConnection);
  // Entry 0 is the "<no connection>" placeholder that init_dialog adds first. Choosing it, or
  // having no selection (-1), fails, and the caller resets the dialog.
  if (i < 1 || static_cast<size_t>(i) >= multiplay.net_connections.size()) return false;
  // Any earlier object and its timer are closed before a new object is bound.
  multiplay_close_session(window);
  if (!create_dp(window)) return false;
  const kvNetConnection& c = *multiplay.net_connections[static_cast<size_t>(i)];
  const os::HRESULT hr = multiplay.directplay->InitializeConnection(c.address.data(), 0);
  if (os::hr_failed(hr)) {
    if (hr != os::DPERR_USERCANCEL)
      warn(window, "Unable to open " + c.name, "DirPlay Error", kWarning);
    multiplay_close_session(window);
    return false;
  }
  if (refresh_sessions(window)) return true;
  multiplay_close_session(window);
  return false;
}

bool create_game(os::HWND window) {
  if (!multiplay.directplay) return false;
  char name[260];
  // An empty name field asks for a name and keeps the dialog open.
  if (os::get_dlg_item_text(window, kDialogName, name, sizeof name) == 0) {
    warn(window, "Please enter a name for the new game", "DirectPlay Request", kInformationOnTop);
    return false;
  }
  const std::string text = name;
  const os::DPSESSIONDESC2 d = create_description(text);
  if (os::hr_failed(multiplay.directplay->Open(&d, os::DPOPEN_CREATE))) {
    warn(window, "Unable to create new game", "DirPlay Error", kWarning);
    return false;
  }
  return true;
}

bool join_game(os::HWND window) {
  if (!multiplay.directplay) return false;
  const int32_t i = os::dlg_get_cur_sel(window, kDialogGames);
  // Index i in the list box matches net_sessions[i], because refresh_sessions adds the names in
  // that order.
  if (i < 0 || static_cast<size_t>(i) >= multiplay.net_sessions.size()) return false;
  const os::DPSESSIONDESC2 d =
      join_description(multiplay.net_sessions[static_cast<size_t>(i)]->instance);
  if (os::hr_failed(multiplay.directplay->Open(&d, os::DPOPEN_JOIN))) {
    warn(window, "Unable to join game", "DirPlay Error", kWarning);
    return false;
  }
  return true;
}

// No connection chosen.
void reset(os::HWND window) {
  multiplay_close_session(window);
  // Selecting entry 0 shows "<no connection>" in the combo box.
  os::dlg_set_cur_sel(window, kDialogConnection, 0);
  os::enable_dlg_item(window, kDialogGames, false);
  os::enable_dlg_item(window, kDialogCreate, false);
  os::enable_dlg_item(window, kDialogName, false);
  os::set_dlg_item_text(window, kDialogName, "");
  os::dlg_reset_content(window, kDialogGames);
}

void init_dialog(os::HWND window) {
  os::set_foreground_window(window);
  multiplay_free_connections();
  // The placeholder is always entry 0, whether or not any real provider is found.
  multiplay.net_connections.push_back(
      std::make_unique<kvNetConnection>(kvNetConnection{os::GUID_NULL, "<no connection>", {}}));
  if (create_dp(window)) {
    if (os::hr_failed(multiplay.directplay->EnumConnections(nullptr, enum_connection, nullptr, 0)))
      warn(window, "Failed to enumerate connections", "DirectPlay Error", kWarningOnTop);
    // Only the connection list is kept. Choosing a connection later makes a new object in
    // select_connection.
    multiplay_close_session(window);  // the object made for the enumeration goes
  }
  for (const auto& c : multiplay.net_connections)
    os::dlg_add_string(window, kDialogConnection, c->name.c_str());
  // No timer runs yet, so reset has nothing to kill.
  multiplay.refresh_timer = 0;
  reset(window);
}

void dialog_command(os::HWND window, int32_t id, uint32_t code) {
  if (code == os::BN_CLICKED) {
    if (id == kDialogCancel) {
      end_dialog(window, 0);
    } else if ((id == kDialogCreate || id == kDialogName) && create_game(window)) {
      stop_refresh(window);
      // Result 2 leaves the open object in multiplay for start(). The timer is stopped without
      // closing the session.
      os::end_dialog(window, 2);
    }
  } else if (code == os::CBN_SELCHANGE && id == kDialogConnection) {
    if (select_connection(window)) {
      os::enable_dlg_item(window, kDialogName, true);
      os::enable_dlg_item(window, kDialogCreate, true);
    } else {
      reset(window);
    }
  } else if (code == os::LBN_DBLCLK && id == kDialogGames && join_game(window)) {
    stop_refresh(window);
    os::end_dialog(window, 1);
  }
}

int32_t dialog_proc(os::HWND window, uint32_t message, uint32_t wParam, int32_t) {
  switch (message) {
    case os::WM_INITDIALOG: init_dialog(window); return 1;
    case os::WM_COMMAND:
      // The low word of wParam is the control id and the high word is the notification code.
      dialog_command(window, static_cast<int32_t>(wParam & 0xFFFF), wParam >> 16);
      return 1;
    case os::WM_TIMER:
      // Only this dialog's own timer triggers a refresh. A failed refresh has already closed the
      // object, and reset then returns the dialog to no connection.
      if (multiplay.refresh_timer != 0 && wParam == multiplay.refresh_timer &&
          !refresh_sessions(window))
        reset(window);
      return 1;
    case os::WM_CLOSE: end_dialog(window, 0); return 1;
    default: return 0;
  }
}

// Makes the object and binds it to the TCP/IP provider at `host` (empty: no host named).
bool connect_tcpip(const std::string& host, bool named) {
  multiplay.directplay = os::DirectPlay::create();
  if (!multiplay.directplay) return false;
  uint8_t address[kAddressRoom];
  uint32_t size = sizeof address;
  // Joining passes the host text together with its terminator, so the length is size + 1. Hosting
  // passes length 0, so no host address is set.
  const uint32_t length = named ? static_cast<uint32_t>(host.size() + 1) : 0;
  return !os::hr_failed(os::dplay_create_address(os::DPSPGUID_TCPIP, os::DPAID_INet, host.c_str(),
                                                 length, address, &size)) &&
         !os::hr_failed(multiplay.directplay->InitializeConnection(address, 0));
}

}  // namespace

// Drops any object without calling Close.
void multiplay_init_session() { multiplay.directplay.reset(); }

void multiplay_close_session(os::HWND dialog) {
  // Without a dialog window the timer cannot be killed here, but refresh_timer is still set to 0.
  if (dialog != 0 && multiplay.refresh_timer != 0)
    (void)os::kill_timer(dialog, multiplay.refresh_timer);  // a timer gone already is as good
  multiplay.refresh_timer = 0;
  if (multiplay.directplay) {
    (void)multiplay.directplay->Close();  // released next, closed or not
    multiplay.directplay.reset();
  }
}

void multiplay_free_sessions() { multiplay.net_sessions.clear(); }
void multiplay_free_connections() { multiplay.net_connections.clear(); }

int32_t multiplay_session_dialog() {
  runtimePlatform->idle();
  int32_t result = os::dialog_box(kSessionDialog, os::desktop_window(), dialog_proc, 0);
  // Any other result, such as a failure of dialog_box itself, counts as cancelled.
  if (result != 1 && result != 2) result = 0;
  // The session and connection lists last only while the dialog is up. The open object, if there
  // is one, stays for start().
  multiplay_free_sessions();
  multiplay_free_connections();
  runtimePlatform->asyncRun();
  runtimePlatform->idle();
  return result;
}

int32_t multiplay_host_by_name(const std::string& name) {
  int32_t result = 0;
  if (connect_tcpip("", false)) {
    const os::DPSESSIONDESC2 d = create_description(name);
    // On success the object stays open and this machine hosts the session.
    if (!os::hr_failed(multiplay.directplay->Open(&d, os::DPOPEN_CREATE))) result = 2;
  }
  // A failure at any step drops the object without calling Close.
  if (result == 0) multiplay.directplay.reset();
  return result;
}

int32_t multiplay_join_by_name(const std::string& name, const std::string& address) {
  int32_t result = 0;
  if (connect_tcpip(address, true)) {
    const os::DPSESSIONDESC2 d = enumerate_description();
    // Without the async flag, the enumeration returns only once it has finished.
    if (!os::hr_failed(multiplay.directplay->EnumSessions(&d, 0, enum_session, nullptr, 0))) {
      // The first session whose name matches exactly is joined. If opening it fails, no other
      // session is tried.
      for (const auto& s : multiplay.net_sessions)
        if (s->name == name) {
          const os::DPSESSIONDESC2 j = join_description(s->instance);
          if (!os::hr_failed(multiplay.directplay->Open(&j, os::DPOPEN_JOIN))) result = 1;
          break;
        }
    }
  }
  // The session list is freed on every path, so only a joined object remains.
  multiplay_free_sessions();
  if (result == 0) multiplay.directplay.reset();
  return result;
}
