// StartNetGame's set-up dialog in its window on an X display, used by real X input, with other
// runtimes hosting and joining over the TCP/IP provider.
#include <gtest/gtest.h>

#include <string>

#include "os/dplay/dplay.h"
#include "os/winsock/session_sockets.h"
#include "x_session.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* kCaption = "Start Multiplayer Game";

// The runtimes meet on the TCP/IP provider's own port: what holds it, when another program
// does; empty when it is free for both.
std::string port_holder() {
  const uint16_t port = os::kDirectPlayPort;
  const std::string which = !os::net::tcp_listen(port, nullptr) ? "TCP"
                            : !os::net::udp_bind(port, nullptr) ? "UDP"
                                                                : "";
  return which.empty()
             ? ""
             : "another program holds the session's " + which + " port " + std::to_string(port);
}

// The runtime has shown one of the dialog's error boxes (they go to standard error too).
bool shows_an_error(const RuntimeProcess& p) {
  return p.standard_error().find("Unable to") != std::string::npos;
}

// The dialog on the screen: its window, and the dialog base units its size implies (the
// template is 190 x 199 dialog units).
struct OnScreen {
  XWindow window;
  int baseX = 0, baseY = 0;

  int x(int units) const { return window.x + units * baseX / 4; }
  int y(int units) const { return window.y + units * baseY / 8; }
  // The middle of a control's rectangle, as xdotool takes a point.
  std::string middle(int left, int top, int width, int height) const {
    return std::to_string(x(left) + (width * baseX / 4) / 2) + " " +
           std::to_string(y(top) + (height * baseY / 8) / 2);
  }
};

class SessionDialogWindow : public ::testing::Test {
 public:
  void SetUp() override {
    if (const std::string why = display_tools_missing(); !why.empty()) GTEST_SKIP() << why;
    const std::string holder = port_holder();
    ASSERT_TRUE(holder.empty()) << holder;
    ASSERT_TRUE(x.running()) << "Xvfb did not start";
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove(shots, ignored);
  }

  // Starts the dialog's runtime and waits for its window.
  OnScreen open_dialog() {
    dialog = std::make_unique<RuntimeProcess>("dialog", &x);
    OnScreen d;
    wait_for([&] {
      if (auto w = find_window(x, kCaption)) d.window = *w;
      return !d.window.id.empty() || dialog->ended();
    });
    EXPECT_FALSE(d.window.id.empty())
        << "no dialog window"
        << (dialog->ended() ? "; the runtime ended with " + std::to_string(dialog->wait_exit())
                            : "")
        << "; the runtime said: " << dialog->standard_error();
    d.baseX = (d.window.width * 4 + 95) / 190;
    d.baseY = (d.window.height * 8 + 99) / 199;
    return d;
  }

  void click(const OnScreen& d, const std::string& point, int times = 1) {
    x.xdotool("mousemove --sync " + point);
    x.xdotool("click --repeat " + std::to_string(times) + " --delay 120 1");
  }

  // The connection box takes the focus from Cancel by Tab (the controls between are disabled),
  // and the arrow down picks the TCP/IP connection.
  void choose_tcpip(const OnScreen& d) {
    x.xdotool("windowfocus " + d.window.id);
    x.xdotool("key --delay 150 Tab Down");
  }

  // Pixels of text in the games list: dark ones for a game, any for "<no games found>" too.
  int list_ink(const OnScreen& d, const fs::path& png, bool dark) {
    auto shot = x.screenshot(png);
    if (!shot) return 0;
    return count_pixels(*shot, d.x(10) + 3, d.y(53) + 3, 170 * d.baseX / 4 - 6,
                        82 * d.baseY / 8 - 6, [dark](uint32_t rgb) {
                          const uint32_t r = rgb >> 16, g = (rgb >> 8) & 0xFF, b = rgb & 0xFF;
                          return r + g + b < 3 * (dark ? 0x40 : 0xB0);
                        });
  }
  bool game_listed(const OnScreen& d, const fs::path& png) { return list_ink(d, png, true) >= 5; }

  int dialog_result() {
    EXPECT_EQ(dialog->wait_exit(), 0) << dialog->standard_error();
    return std::atoi(dialog->step("dialog").c_str());
  }

  XServer x;
  std::unique_ptr<RuntimeProcess> dialog;
  const fs::path shots =
      fs::temp_directory_path() / ("korvo-dialog-" + std::to_string(getpid()) + ".png");
};

TEST_F(SessionDialogWindow, AGameInProgressShowsUpAndADoubleClickJoinsIt) {
  RuntimeProcess host("host", nullptr);
  wait_for([&] { return !host.step("hosted").empty() || host.ended(); });
  ASSERT_EQ(host.step("hosted"), "2") << host.standard_error();

  const OnScreen d = open_dialog();
  ASSERT_FALSE(d.window.id.empty());
  EXPECT_EQ(d.window.width, 190 * d.baseX / 4);
  EXPECT_FALSE(game_listed(d, shots)) << "the list is empty before a connection is chosen";
  choose_tcpip(d);
  ASSERT_TRUE(wait_for([&] { return game_listed(d, shots) || dialog->ended(); }) &&
              !dialog->ended())
      << "the game never showed up";
  keep_artifact(shots, "session-dialog.png");

  // The first line of the list: below the list's frame padding.
  click(d, std::to_string(d.x(10) + 40) + " " + std::to_string(d.y(53) + 3 + d.baseY / 2), 2);
  EXPECT_EQ(dialog_result(), 1);
  wait_for([&] { return !host.step("joined").empty() || host.ended(); });
  EXPECT_EQ(host.step("joined"), "1") << host.standard_error();
}

TEST_F(SessionDialogWindow, ANameTypedAndCreateNewGameHostIt) {
  const OnScreen d = open_dialog();
  ASSERT_FALSE(d.window.id.empty());
  choose_tcpip(d);
  // The name box is enabled once the connection is open ("<no games found>" in the list).
  ASSERT_TRUE(wait_for([&] { return list_ink(d, shots, false) >= 5 || dialog->ended(); }) &&
              !dialog->ended())
      << "no connection opened";
  click(d, d.middle(10, 155, 170, 12));
  x.xdotool("type --delay 100 Duel");
  ASSERT_TRUE(wait_for([&] {
    auto shot = x.screenshot(shots);
    return shot && count_pixels(*shot, d.x(10) + 2, d.y(155) + 2, 170 * d.baseX / 4 - 4,
                                12 * d.baseY / 8 - 4,
                                [](uint32_t rgb) { return (rgb & 0xC0C0C0) == 0; }) >= 5;
  })) << "no text in the name box";
  keep_artifact(shots, "session-dialog-new-game.png");
  click(d, d.middle(10, 178, 67, 14));
  wait_for([&] {
    return !dialog->step("dialog").empty() || dialog->ended() || shows_an_error(*dialog);
  });
  ASSERT_EQ(dialog->step("dialog"), "2") << dialog->standard_error();

  RuntimeProcess joiner("joiner", nullptr);
  EXPECT_EQ(joiner.wait_exit(), 0);
  EXPECT_EQ(joiner.step("joined-by-name"), "1");
  EXPECT_EQ(dialog_result(), 2);
  EXPECT_EQ(dialog->step("joined"), "1");
}

TEST_F(SessionDialogWindow, EnterAndEscapeDoNothingCancelAndTheCloseBoxReturnZero) {
  const struct {
    const char* how;
    std::function<void(SessionDialogWindow&, const OnScreen&)> leave;
  } cases[] = {
      {"Cancel",
       [](SessionDialogWindow& t, const OnScreen& d) { t.click(d, d.middle(135, 178, 45, 14)); }},
      {"the close box",
       [](SessionDialogWindow& t, const OnScreen&) {
         EXPECT_EQ(t.x.xwindow(std::string("close '") + kCaption + "'"), 0);
       }},
  };
  for (const auto& c : cases) {
    const OnScreen d = open_dialog();
    ASSERT_FALSE(d.window.id.empty()) << c.how;
    x.xdotool("windowfocus " + d.window.id);
    x.xdotool("key --delay 150 Return Escape");
    // Still up: the connection chosen after the keys fills the list with "<no games found>".
    choose_tcpip(d);
    ASSERT_TRUE(wait_for([&] { return list_ink(d, shots, false) >= 5 || dialog->ended(); }) &&
                !dialog->ended())
        << c.how;
    // And once more with the focus on the connection box: back to "<no connection>" after them.
    x.xdotool("key --delay 150 Escape Return Up");
    ASSERT_TRUE(wait_for([&] { return list_ink(d, shots, false) == 0 || dialog->ended(); }) &&
                !dialog->ended())
        << c.how;
    c.leave(*this, d);
    EXPECT_EQ(dialog_result(), 0) << c.how;
    EXPECT_FALSE(find_window(x, kCaption)) << c.how;
  }
}

}  // namespace
