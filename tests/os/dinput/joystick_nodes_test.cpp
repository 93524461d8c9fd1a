// The look through the system's input devices before SDL's joystick start: it must never say
// "none" where SDL's drivers would find a joystick.
#include <gtest/gtest.h>

#include <string>

#include "os/dinput/dinput.h"
#include "support/scratch_dir.h"

namespace {

// One fake input device. A null abs or key means that capability file is not written at all, as
// for a node that has none.
struct Node {
  const char* name;
  const char* abs;  // capability bitmaps as the kernel prints them; null: no file
  const char* key;
};

// Each case builds a fresh tree of input/<name>/device/capabilities/{abs,key} and asks whether any
// node may hold a joystick. wordBits is the word width of the kernel's printed bitmaps. The two
// 32-bit cases differ only in how many words they print: the first printed word is the highest, so
// one more trailing word moves its set bit 32 places up.
TEST(JoystickNodes, DevicesThatMayBeJoysticks) {
  const struct {
    const char* what;
    int32_t wordBits;
    std::vector<Node> nodes;
    bool expected;
  } cases[] = {
      {"no devices", 64, {}, false},
      {"a keyboard and a mouse",
       64,
       {{"event0", "0", "1000000000007 ff9f207ac14057ff febeffdfffefffff fffffffffffffffe"},
        {"event1", "0", "1f0000 0 0 0 0"},
        {"mouse0", nullptr, nullptr}},
       false},
      {"a pad's axes",
       64,
       {{"event0", "0", "120013"}, {"event5", "3003f", "7cdb000000000000 0 0 0 0"}},
       true},
      {"buttons of a stick, no axes", 64, {{"event2", "0", "ffff00000000 0 0 0 0"}}, true},
      {"extra pad buttons only", 64, {{"event2", "0", "ff 0 0 0 0 0 0 0 0 0 0 0"}}, true},
      {"a legacy joystick node", 64, {{"js0", nullptr, nullptr}}, true},
      {"a 32-bit kernel's mouse", 32, {{"event1", "0", "10000 0 0 0 0 0 0 0 0"}}, false},
      {"a 32-bit kernel's pad buttons", 32, {{"event1", "0", "10000 0 0 0 0 0 0 0 0 0"}}, true},
      {"unreadable capabilities", 64, {{"event3", nullptr, nullptr}}, false},
  };
  for (const auto& c : cases) {
    // A new scratch directory per case, so nodes of one case never reach the next.
    ScratchDir dir;
    // Created even for "no devices", so an empty listing is tested rather than a missing
    // directory.
    std::filesystem::create_directories(dir.path() / "input");
    for (const Node& n : c.nodes) {
      const std::string caps = std::string("input/") + n.name + "/device/capabilities/";
      std::filesystem::create_directories(dir.path() / caps);
      // Written with a trailing newline, as the kernel prints these files.
      if (n.abs) dir.write(caps + "abs", std::string(n.abs) + "\n");
      if (n.key) dir.write(caps + "key", std::string(n.key) + "\n");
    }
    EXPECT_EQ(os::input_nodes_may_hold_joystick((dir / "input").c_str(), c.wordBits), c.expected)
        << c.what;
  }
  // A directory that does not exist must also answer false.
  EXPECT_FALSE(os::input_nodes_may_hold_joystick("/nonexistent/class/input", 64));
}

}  // namespace
