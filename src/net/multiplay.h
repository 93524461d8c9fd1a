#pragma once
// The multiplayer module's state, shared by its commands (multiplay_commands.cpp) and its
// session set-up (multiplay_session.cpp).
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "os/dplay/dplay.h"
#include "os/window/interface.h"

// A player known to this machine; its id is the program's handle for it.
struct kvNetPlayer {
  os::DPID id;
  std::string name;
  bool remote;  // false: made by CreateNetPlayer here
};

// A connection (service provider) offered by the set-up dialog.
struct kvNetConnection {
  os::GUID provider;
  std::string name;
  std::vector<uint8_t> address;
};

// A session found by an enumeration.
struct kvNetSession {
  os::GUID instance;
  std::string name;
  uint32_t max_players;
  uint32_t current_players;
  uint32_t user1;
  uint32_t user2;
};

struct MultiplayState {
  std::unique_ptr<os::DirectPlay> directplay;             // null: no game started
  std::vector<std::unique_ptr<kvNetPlayer>> net_players;  // in the order they became known
  std::vector<kvNetPlayer*> pending_joins;                // remote players not yet reported
  std::map<os::DPID, kvNetPlayer*> player_index;  // rebuilt at the next look-up after a change
  bool is_host = false;
  int32_t msg_type = 0;
  int32_t msg_from = 0;
  int32_t msg_to = 0;
  std::string msg_data;
  std::vector<uint8_t> send_buffer;  // its size is the capacity; it only grows
  std::vector<uint8_t> recv_buffer;
  std::vector<std::unique_ptr<kvNetConnection>> net_connections;  // while the dialog is up
  std::vector<std::unique_ptr<kvNetSession>> net_sessions;
  uint32_t refresh_timer = 0;
};

extern MultiplayState multiplay;

// Players: making one appends it (and a remote one to pending_joins); deleting takes it out of
// both. Either empties player_index.
kvNetPlayer* multiplay_make_player(os::DPID id, std::string name, bool remote);
void multiplay_delete_player(kvNetPlayer* player);

// Session set-up.
void multiplay_init_session();
void multiplay_close_session(os::HWND dialog = 0);
// 0 cancelled or failed, 1 joined, 2 created.
int32_t multiplay_session_dialog();
int32_t multiplay_host_by_name(const std::string& name);
int32_t multiplay_join_by_name(const std::string& name, const std::string& address);
void multiplay_free_sessions();
void multiplay_free_connections();

// The set-up dialog's template and the ids of its controls.
enum : int32_t {
  kDialogCancel = 1011,
  kDialogCreate = 1012,
  kDialogName = 1013,
  kDialogGames = 1014,
  kDialogConnection = 1015,
};
