// StartNetGame's set-up dialog, played by a script in place of the user.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "dplay_helpers.h"
#include "host/runtime.h"
#include "multiplay_program.h"
#include "net/multiplay.h"
#include "os/window/dialog.h"
#include "os/window/message_box.h"

using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

using Clock = std::chrono::steady_clock;

// The user's steps: each turn of the dialog's loop runs the current one, which answers true
// when it is done. A script that hangs closes the dialog; no slow machine comes near the limit.
struct Script {
  // Steps run in order. A step that returns false runs again on the next turn, so it can wait
  // until the dialog reaches the state it needs.
  std::vector<std::function<bool(os::HWND)>> steps;
  size_t at = 0;
  // Fixed when the Script is built. drive checks it on every turn and closes the dialog once the
  // time has passed.
  Clock::time_point deadline = Clock::now() + std::chrono::seconds(60);
  // What the steps recorded; each test compares it after the run.
  std::vector<std::string> seen;
};
// drive and answer_box are plain function pointers with no context, so they reach the fixture's
// script and box list through these, which SetUp sets.
Script* script;
std::vector<std::string>* boxes;

// Past the deadline it closes the dialog as the close box would, and notes which step hung.
// Otherwise it runs the current step and moves on only when the step returns true. Once every step
// is done, each later turn does nothing.
void drive(os::HWND dialog) {
  if (Clock::now() > script->deadline) {
    script->seen.push_back("timed out at step " + std::to_string(script->at));
    os::dlg_user_close(dialog);
  } else if (script->at < script->steps.size() && script->steps[script->at](dialog)) {
    ++script->at;
  }
}

// Records each box as text, caption and style, with the style printed by %#x (for example 0x30).
// It answers OK as the user would.
int32_t answer_box(const char* text, const char* caption, uint32_t style) {
  char flags[16];
  std::snprintf(flags, sizeof flags, "%#x", style);
  boxes->push_back(std::string(text) + " | " + caption + " | " + flags);
  return os::IDOK;
}

// Joins the control's entries with '|'. An empty list gives an empty string, which is why kStart
// has nothing between "games off" and ";".
std::string items(os::HWND d, int32_t id) {
  std::string s;
  for (int32_t i = 0; i < os::dlg_item_count(d, id); ++i)
    s += (i ? "|" : "") + os::dlg_item_string(d, id, i);
  return s;
}

// The controls as the user sees them.
std::string state(os::HWND d) {
  char name[64];
  os::get_dlg_item_text(d, kDialogName, name, sizeof name);
  auto on = [&](int32_t id) { return os::dlg_item_enabled(d, id) ? "on" : "off"; };
  // One line per look: the selected connection index, whether the games list is enabled and what
  // it holds, whether create and the name box are enabled, and the typed name.
  return "connection " + std::to_string(os::dlg_get_cur_sel(d, kDialogConnection)) + "; games " +
         on(kDialogGames) + " " + items(d, kDialogGames) + "; create " + on(kDialogCreate) +
         "; name " + on(kDialogName) + " '" + name + "'";
}

// Before a connection is chosen: entry 0 is selected, and games, create and name are all off.
const std::string kStart = "connection 0; games off ; create off; name off ''";
// After TCP/IP is picked with no game hosted: the list shows its placeholder entry, and create and
// name are enabled.
const std::string kNoGames = "connection 1; games off <no games found>; create on; name on ''";

class SessionDialog : public MultiplayProgram {
 protected:
  void SetUp() override {
    // SDL's offscreen video driver lets the dialog be created without a screen.
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    script = &user;
    boxes = &shown;
    os::set_dialog_driver(drive);
    os::set_message_box_answer(answer_box);
    // A game created here takes any free port; a search finds only the games a test hosts.
    os::set_directplay_port(0);
  }
  void TearDown() override {
    os::set_dialog_driver(nullptr);
    os::set_message_box_answer(nullptr);
  }

  // Entry 1 of the connection list is the TCP/IP entry, as the list read in
  // OnlyCancelAndTheCloseBoxLeaveIt shows.
  static bool select_tcpip(os::HWND d) {
    os::dlg_user_select(d, kDialogConnection, 1);
    return true;
  }
  static bool cancel(os::HWND d) {
    os::dlg_user_click(d, kDialogCancel);
    return true;
  }
  // Returns true so that a step can end with a look as well as use one in the middle.
  bool look(os::HWND d) {
    user.seen.push_back(state(d));
    return true;
  }

  Script user;
  std::vector<std::string> shown;
};

TEST_F(SessionDialog, WithoutADisplayItAnswersAsCancelled) {
  // With no driver there is no user. The program's notes show it took the cancelled path, and no
  // DirectPlay object is left.
  os::set_dialog_driver(nullptr);
  EXPECT_EQ(run(caseDialog), ended({"note: 0", "note: after", "note: 0"}));
  EXPECT_FALSE(multiplay.directplay);
}

TEST_F(SessionDialog, OnlyCancelAndTheCloseBoxLeaveIt) {
  // Both ways out are tried in turn. The script is reset for each, so the step index and seen
  // start over.
  const std::function<bool(os::HWND)> leave[] = {cancel, [](os::HWND d) {
                                                   os::dlg_user_close(d);
                                                   return true;
                                                 }};
  for (const auto& how : leave) {
    user = {};
    user.steps = {[&](os::HWND d) {
                    look(d);
                    user.seen.push_back(items(d, kDialogConnection));
                    // The OK key, the Escape key and a click on the disabled create button all
                    // leave the dialog up, so the second look still sees kStart.
                    os::dlg_user_key(d, os::IDOK);
                    os::dlg_user_key(d, os::IDCANCEL);
                    os::dlg_user_click(d, kDialogCreate);  // disabled
                    return look(d);
                  },
                  how};
    EXPECT_EQ(run(caseDialog), ended({"note: 0", "note: after", "note: 0"}));
    EXPECT_THAT(
        user.seen,
        ElementsAre(kStart, "<no connection>|Internet TCP/IP Connection For DirectPlay", kStart));
  }
  // Neither run brought up a message box.
  EXPECT_THAT(shown, IsEmpty());
}

TEST_F(SessionDialog, ANewGameNeedsANameAndKeepsItsSessionOpen) {
  sessionName = "Duel";
  user.steps = {select_tcpip, [&](os::HWND d) {
                  look(d);
                  // Create with an empty name brings up the request box but keeps the dialog, so
                  // the second look still sees kNoGames. Create then succeeds once the name is
                  // typed.
                  os::dlg_user_click(d, kDialogCreate);
                  look(d);
                  os::dlg_user_type(d, kDialogName, "Duel");
                  os::dlg_user_click(d, kDialogCreate);
                  return true;
                }};
  const auto calls = run(caseDialog);
  EXPECT_EQ(calls, ended({"note: 2", "note: 1 100 " + n(bob) + " 0 ", "note: after", "note: 0"}));
  EXPECT_THAT(user.seen, ElementsAre(kNoGames, kNoGames));
  EXPECT_THAT(shown,
              ElementsAre("Please enter a name for the new game | DirectPlay Request | 0x50040"));
}

TEST_F(SessionDialog, AGameInProgressShowsUpAndADoubleClickJoinsIt) {
  peer = dptest::host_session("Arena");
  const os::DPID hal = dptest::create_player(*peer, "Hal");
  // The user only waits: the game comes from the dialog's own refresh, whose timer runs.
  user.steps = {select_tcpip, [&](os::HWND d) {
                  // Returns false until the dialog's refresh has put the hosted game in the list.
                  // The step repeats each turn, and the deadline stops it if the game never
                  // appears.
                  if (!os::dlg_item_enabled(d, kDialogGames) || items(d, kDialogGames) != "Arena")
                    return false;
                  // The timer's value at the moment the game appears is recorded; the test expects
                  // 1.
                  user.seen.push_back("timer " + std::to_string(multiplay.refresh_timer));
                  os::dlg_user_double_click(d, kDialogGames, 0);
                  return true;
                }};
  EXPECT_EQ(run(caseDialog),
            ended({"note: 1", "note: 1 100 " + n(hal) + " 0 ", "note: after", "note: 0"}));
  EXPECT_THAT(user.seen, ElementsAre("timer 1"));
}

TEST_F(SessionDialog, ChoosingNoConnectionAgainClosesTheObject) {
  user.steps = {select_tcpip,
                [&](os::HWND d) {
                  // Picking TCP/IP made the DirectPlay object. Choosing entry 0 again must drop
                  // it, set the timer to 0 and clear the typed name, as kStart shows.
                  user.seen.push_back(multiplay.directplay ? "object" : "none");
                  os::dlg_user_type(d, kDialogName, "typed");
                  os::dlg_user_select(d, kDialogConnection, 0);
                  look(d);
                  user.seen.push_back(multiplay.directplay ? "object" : "none");
                  user.seen.push_back("timer " + std::to_string(multiplay.refresh_timer));
                  return true;
                },
                cancel};
  EXPECT_EQ(run(caseDialog), ended({"note: 0", "note: after", "note: 0"}));
  EXPECT_THAT(user.seen, ElementsAre("object", kStart, "none", "timer 0"));
}

TEST_F(SessionDialog, AFailedCreateKeepsTheDialogWithItsConnection) {
  peer = dptest::host_session("Arena");  // holds the provider's port
  user.steps = {select_tcpip,
                [&](os::HWND d) {
                  os::dlg_user_type(d, kDialogName, "Second");
                  // Create fails because the hosted session holds the port. The error box is
                  // shown, the object survives, and the dialog stays on its connection until
                  // cancel.
                  os::dlg_user_click(d, kDialogCreate);
                  user.seen.push_back(multiplay.directplay ? "object" : "none");
                  return true;
                },
                cancel};
  EXPECT_EQ(run(caseDialog), ended({"note: 0", "note: after", "note: 0"}));
  EXPECT_THAT(user.seen, ElementsAre("object"));
  EXPECT_THAT(shown, ElementsAre("Unable to create new game | DirPlay Error | 0x30"));
  // Cancelling afterwards releases the object.
  EXPECT_FALSE(multiplay.directplay);
}

TEST_F(SessionDialog, RequestsPostedWhileItIsUpReachThePumpAfterIt) {
  const struct {
    void (Runtime::*request)();
    std::vector<std::string> calls;
  } cases[] = {
      // The stop suspends the program after the dialog; the dialog's own run request resumes it.
      {&Runtime::asyncStop, ended({"stop", "run", "note: 0", "note: after", "note: 0"})},
      // The end request ends the program at its next pump.
      {&Runtime::asyncEnd, {"note: 0"}},
  };
  // Each request is made from inside the first step, while the dialog's loop runs, and the whole
  // list of calls is compared after it.
  for (const auto& c : cases) {
    user = {};
    user.steps = {[&](os::HWND) {
                    (runtimeGetRuntime()->*c.request)();
                    return true;
                  },
                  cancel};
    EXPECT_EQ(run(caseDialog), c.calls);
  }
}

}  // namespace
