// Characters from the keyboard layout in use, as a user outside the US types them: the layout
// set with setxkbmap while the program runs, keys pressed by their position (X key codes) through
// real X input, and the window titled in code page 1252. On X, and on a Wayland desktop (weston
// on the X server, which hands the server's layout to its clients as the seat's keymap).
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "x_session.h"

namespace {

// X key codes of the keys by their place on a PC keyboard (named as on a US keyboard); xdotool
// takes a number of two digits or more as a key code.
enum Key : int {
  k2 = 11,
  k7 = 16,
  k9 = 18,
  kMinus = 20,
  kQ = 24,
  kW = 25,
  kE = 26,
  kY = 29,
  kLeftBracket = 34,
  kA = 38,
  kSemicolon = 47,
  kLeftShift = 50,
  kZ = 52,
  kM = 58,
  kLeftCtrl = 37,
  kLeftAlt = 64,
  kLess = 94,  // the 102nd key, between the left Shift and Z
  kRightAlt = 108,
  // Not keys: the desktop's layout switch to group 0 or 1.
  kSwitchToGroup0 = -1,
  kSwitchToGroup1 = -2,
};

struct Press {
  const char* what;
  std::vector<int> held;  // held down around the key, until the program has read it
  int key;
  int expected;  // 0: the key types nothing, so the next press is the next one read
};

std::string key_list(const std::vector<int>& keys) {
  std::string s;
  for (int k : keys) s += " " + std::to_string(k);
  return s;
}

// Sets each layout in turn on the server and presses its keys; each character the program's
// GetKey gives must be the layout's. Escape ends the program then.
void type_the_layouts(const XServer& x, RuntimeProcess& program) {
  const struct {
    const char* layout;
    std::vector<Press> presses;
  } layouts[] = {
      // The platform's US layout, as the built-in table has always given it.
      {"us",
       {{"q", {}, kQ, 'q'},
        {"Shift+q", {kLeftShift}, kQ, 'Q'},
        {"2", {}, k2, '2'},
        {"Shift+2", {kLeftShift}, k2, '@'},
        {"102nd key", {}, kLess, '\\'},
        {"Ctrl+q", {kLeftCtrl}, kQ, 17},
        {"Ctrl+Alt+q: no AltGr characters", {kLeftCtrl, kLeftAlt}, kQ, 0},
        {"right Alt+q", {kRightAlt}, kQ, 'q'},
        {";", {}, kSemicolon, ';'}}},
      {"de",
       {{"z", {}, kY, 'z'},
        {"y", {}, kZ, 'y'},
        {"u diaeresis", {}, kLeftBracket, 252},
        {"sharp s", {}, kMinus, 223},
        {"Shift+u diaeresis", {kLeftShift}, kLeftBracket, 220},
        {"AltGr+q", {kRightAlt}, kQ, '@'},
        {"AltGr+e", {kRightAlt}, kE, 128},  // the euro sign in the code page
        {"Ctrl+Alt+q, the platform's AltGr", {kLeftCtrl, kLeftAlt}, kQ, '@'},
        {"Ctrl+z", {kLeftCtrl}, kY, 26},
        {"Shift+2", {kLeftShift}, k2, '"'}}},
      {"fr",
       {{"a", {}, kQ, 'a'},
        {"q", {}, kA, 'q'},
        {"z", {}, kW, 'z'},
        {"w", {}, kZ, 'w'},
        {"m", {}, kSemicolon, 'm'},
        {"Shift+a", {kLeftShift}, kQ, 'A'},
        {"e acute", {}, k2, 233},
        {"e grave", {}, k7, 232},
        {"c cedilla", {}, k9, 231},
        {"dead circumflex", {}, kLeftBracket, 0},
        {",", {}, kM, ','}}},
      // Two layouts and the desktop's switch between them: another group of the same keymap.
      {"-layout us,de",
       {{"the Z key in the first, US", {}, kZ, 'z'},
        {"group 1", {}, kSwitchToGroup1, 0},
        {"the Z key in the second, German", {}, kZ, 'y'},
        {"AltGr+q there", {kRightAlt}, kQ, '@'},
        {"group 0", {}, kSwitchToGroup0, 0},
        {"the Z key in US again", {}, kZ, 'z'}}},
      // Back to US alone: the layout is followed both ways.
      {"-layout us", {{"q again", {}, kQ, 'q'}, {"; again", {}, kSemicolon, ';'}}},
  };
  int read = 0;
  for (const auto& l : layouts) {
    ASSERT_EQ(x.run(std::string("setxkbmap ") + l.layout + " && echo set"), "set\n");
    for (const Press& p : l.presses) {
      std::string down, up;
      for (int k : p.held) down += " keydown " + std::to_string(k);
      for (auto k = p.held.rbegin(); k != p.held.rend(); ++k) up += " keyup " + std::to_string(*k);
      if (p.key < 0) {
        ASSERT_EQ(x.xwindow("group " + std::to_string(-p.key - 1)), 0);
      } else if (p.expected == 0) {
        // Nothing to wait for: xdotool's own pause after the key lets the program read it while
        // the held keys are still down.
        x.xdotool(down + " key " + std::to_string(p.key));
      } else {
        // By XTest, in the layout group in use: xdotool locks group 0 around each key it sends,
        // and a program quick enough would read the key in that group.
        if (!down.empty()) x.xdotool(down);
        ASSERT_EQ(x.xwindow("key " + std::to_string(p.key)), 0);
      }
      if (p.expected != 0) {
        const std::string step = "k" + std::to_string(++read);
        EXPECT_TRUE(wait_for([&] { return !program.step(step).empty() || program.ended(); },
                             std::chrono::seconds(120)))
            << l.layout << " " << p.what;
        EXPECT_EQ(program.step(step), std::to_string(p.expected))
            << l.layout << ": " << p.what << " (keys" << key_list(p.held) << " " << p.key << ")";
      }
      if (!up.empty()) x.xdotool(up);
    }
  }
  x.xdotool("key Escape");  // by name: xdotool reads a one-digit number as a digit's key
  EXPECT_EQ(program.wait_exit(std::chrono::seconds(120)), 0) << program.standard_error();
  EXPECT_EQ(program.step("k" + std::to_string(read + 1)), "") << "a key typed more than asked";
}

TEST(KeyboardLayout, GetKeyGivesTheCharactersOfTheLayoutInUseAsItChanges) {
  if (const std::string why = display_tools_missing(); !why.empty()) GTEST_SKIP() << why;
  if (system("command -v setxkbmap > /dev/null && command -v openbox > /dev/null") != 0)
    GTEST_SKIP() << "no setxkbmap or openbox";
  // The window manager has taken the screen before the window comes: one that starts while the
  // window maps may leave it unmapped.
  const XServer x(true);
  ASSERT_TRUE(x.running()) << "Xvfb did not start";
  x.run("setxkbmap us");
  RuntimeProcess program("layout_keys", &x);
  // The title in code page 1252 reaches the window manager whole, in UTF-8 (SDL gives the UTF-8
  // bytes as the window's plain name too, which xdotool's search reads).
  std::optional<XWindow> window;
  wait_for([&] { return (window = find_window(x, "Gr.*e")).has_value() || program.ended(); });
  ASSERT_TRUE(window.has_value()) << "no window titled Grüße; the runtime said: "
                                  << program.standard_error();
  EXPECT_EQ(x.xdotool("getwindowname " + window->id), "Gr\xC3\xBC\xC3\237e\n");
  x.xdotool("windowactivate --sync " + window->id);
  x.xdotool("windowfocus --sync " + window->id);
  type_the_layouts(x, program);
}

// SDL's Wayland video on weston: no X display is named to the runtime, and the keymap is the one
// the compositor hands its clients, changed with the server's (setxkbmap, the layout switch).
TEST(KeyboardLayout, OnWaylandGetKeyGivesTheCharactersOfTheSeatsLayoutAsItChanges) {
  if (const std::string why = display_tools_missing(); !why.empty()) GTEST_SKIP() << why;
  if (system("command -v setxkbmap > /dev/null") != 0) GTEST_SKIP() << "no setxkbmap";
  const XServer x;
  ASSERT_TRUE(x.running()) << "Xvfb did not start";
  x.run("setxkbmap us");
  const Weston weston(x);
  if (!weston.failure().empty()) GTEST_SKIP() << weston.failure();
  RuntimeProcess program("layout_keys", weston);
  // The compositor gives the keyboard to the window it maps: the program's, black.
  const std::filesystem::path png = program.directory() / "shown.png";
  ASSERT_TRUE(wait_for([&] {
                const os::ImagePtr shot = x.screenshot(png);
                return program.ended() ||
                       (shot && count_pixels(*shot, 0, 0, 800, 600,
                                             [](uint32_t rgb) { return rgb == 0; }) >= 320 * 200);
              }) &&
              !program.ended())
      << "no window on the compositor; the runtime said: " << program.standard_error();
  type_the_layouts(x, program);
}

}  // namespace
