// The console's line editor: its key table, its key repeat and one edited line on a canvas.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "console_keys.h"
#include "device_helpers.h"
#include "graphics/canvas.h"
#include "graphics/console.h"
#include "graphics/font.h"
#include "input/input_fixture.h"
#include "surface_helpers.h"

namespace {

using namespace testing_gfx;

class LineEditor : public InputFixture {
 protected:
  void SetUp() override {
    InputFixture::SetUp();
    input = &open();
  }
  // A key pressed and let go, as window messages that the next pump delivers.
  void press(const std::vector<uint32_t>& codes) {
    for (uint32_t code : codes) post_key(p->window(), code);
  }

  DeviceRef dev{200, 60};
  Font& font = *dev->defaultFont();
  InputSystem* input = nullptr;
};

TEST_F(LineEditor, KeyTableEditsTheLine) {
  ASSERT_FALSE(font.isPrintable(29)) << "the fixture font must not show the cursor codes";
  const struct {
    std::vector<int32_t> keys;
    std::string text;
    size_t caret;
  } cases[] = {
      {{'a', 'b', 'c', kKeyLeft, kKeyLeft, 'x'}, "axbc", 2},
      {{'a', 'x', 'b', 'c', kKeyHome, kKeyDelete}, "xbc", 0},
      {{'a', 'b', kKeyEscape}, "", 0},
      {{kKeyBackspace, kKeyLeft, kKeyDelete, 'a', kKeyRight, kKeyDelete}, "a", 1},
      {{'a', 'b', 'c', kKeyHome, kKeyRight, kKeyBackspace, kKeyEnd, 'd'}, "bcd", 3},
      {{'a', 28, 29, 3, 5, 6, 'b'}, "ab", 2},
      {{'a', 0xE9, 0x7F}, std::string("a\xE9\x7F"), 3},
  };
  for (const auto& c : cases) {
    LineEdit line;
    for (int32_t k : c.keys) EXPECT_TRUE(line_edit_key(line, k, font));
    EXPECT_EQ(line.text, c.text);
    EXPECT_EQ(line.caret, c.caret);
  }
  for (int32_t end : {0, int32_t{kKeyEnter}}) {
    LineEdit line{"ab", 1};
    EXPECT_FALSE(line_edit_key(line, end, font));
    EXPECT_EQ(line.text, "ab") << "the ending key leaves the text as it is";
  }
}

TEST_F(LineEditor, HeldKeyRepeatsOnAFixedSchedule) {
  KeyboardDevice& kb = *input->keyboard();
  KeyRepeat r;
  input->onKeyDown(kA);
  // A poll every 20 ms for 500 ms: the key at once, then after 280 ms every 40 ms.
  std::vector<uint32_t> at;
  for (uint32_t now = 1000; now <= 1500; now += 20)
    if (key_repeat_poll(r, kb, *input, now) == 'a') at.push_back(now - 1000);
  EXPECT_EQ(at, (std::vector<uint32_t>{0, 300, 340, 380, 420, 460, 500}));

  // Late polls do not shift the schedule; strictly more than the interval must pass.
  input->onKeyUp(kA);
  EXPECT_EQ(key_repeat_poll(r, kb, *input, 1510), 0);
  EXPECT_EQ(r.held, 0) << "a released key stops repeating";
  input->onKeyDown(kB);
  const struct {
    uint32_t now;
    int32_t key;
  } polls[] = {{0, 'b'},   {280, 0},   {281, 'b'}, {320, 0},
               {359, 'b'}, {361, 'b'}, {400, 0},   {401, 'b'}};
  for (const auto& poll : polls)
    EXPECT_EQ(key_repeat_poll(r, kb, *input, 2000 + poll.now), poll.key) << poll.now;

  // Another key takes over; a code without a character does not.
  input->onKeyDown(kC);
  EXPECT_EQ(key_repeat_poll(r, kb, *input, 2410), 'c');
  input->onKeyDown(kB);
  input->onKeyUp(kB);
  EXPECT_EQ(key_repeat_poll(r, kb, *input, 2420), 'b') << "a new press acts once";
  EXPECT_EQ(key_repeat_poll(r, kb, *input, 3000), 0) << "and the released key does not repeat";
  input->onKeyDown(kC);
  EXPECT_EQ(key_repeat_poll(r, kb, *input, 3010), 'c');
  input->onKeyDown(0x3B);  // F1 has no character
  EXPECT_EQ(key_repeat_poll(r, kb, *input, 3020), 0);
  EXPECT_EQ(r.held, int32_t{kC});
}

class EditedLine : public LineEditor {
 protected:
  void SetUp() override {
    LineEditor::SetUp();
    fh = font.height();
    scratch = dev->createCanvas(200, 2 * fh, 0);
    ASSERT_NE(scratch, nullptr);
    front.setFont(&font);
    x = font.stringWidth("? ");
    prompt();
  }
  // A console line holding only the prompt.
  void prompt() {
    front.setColor(kCls);
    front.rect(0, kLine, 200, fh, true);
    front.setColor(kColor);
    front.text(0, kLine, "? ");
  }
  LineInput in() {
    return LineInput{front, *scratch, font, kColor, kCls, x, kLine, 200, *p, input};
  }
  // The console line as the front canvas should show it: the prompt, then the text.
  void expectLine(const std::string& text) {
    Canvas* ref = dev->createCanvas(200, fh, 0);
    ref->setFont(&font);
    ref->setColor(kColor);
    ref->text(0, 0, "? ");
    ref->text(x, 0, text);
    Pixels want(ref->surface), got(front.surface);
    int32_t differ = 0;
    for (int32_t yy = 0; yy < fh; ++yy)
      for (int32_t xx = 0; xx < 200; ++xx) differ += want.get(xx, yy) != got.get(xx, kLine + yy);
    EXPECT_EQ(differ, 0) << "the line does not show \"" << text << "\"";
    dev->freeCanvas(ref);
  }

  static constexpr uint32_t kColor = 0xFF0000;
  static constexpr uint32_t kCls = 0;
  static constexpr int32_t kLine = 20;
  Canvas& front = *dev->frontCanvas();
  Canvas* scratch = nullptr;
  int32_t fh = 0;
  int32_t x = 0;
};

TEST_F(EditedLine, TypedKeysEditTheLineUntilEnter) {
  const struct {
    std::vector<uint32_t> keys;
    std::string text;
  } cases[] = {
      {{kA, kB, kC, kLeft, kLeft, kX, kHome, kDel, kEnter}, "xbc"},
      {{kA, kB, kEsc, kBack, kC, kUp, kDown, kIns, kEnd, kEnter}, "c"},
      {{kEnter}, ""},
  };
  for (const auto& c : cases) {
    prompt();
    press(c.keys);
    EXPECT_EQ(edit_line(in()), c.text);
    expectLine(c.text);
  }
}

// The editor's clock in the blink test: each reading first looks at the caret as the editor left
// it, then moves the time on by half a blink phase; the program is told to end after a while.
struct BlinkClock {
  std::function<char()> look;
  PlatformRuntime* runtime = nullptr;
  uint32_t now = 0;
  char state = 0;
  int32_t readingsLeft = 14;
  std::vector<std::string> changes;  // "when: what", for each change of what the caret shows
};
BlinkClock* blinkClock;

uint32_t blink_clock() {
  BlinkClock& c = *blinkClock;
  if (const char state = c.look(); state != c.state) {
    c.state = state;
    c.changes.push_back(std::to_string(c.now) + ": " + state);
  }
  if (--c.readingsLeft == 0) c.runtime->asyncEnd();
  return c.now += 160;
}

TEST_F(EditedLine, CaretBlinksAsABlockAsWideAsX) {
  Pixels px(front.surface);
  const uint32_t block = front.format.fromArgb(kCls ^ 0xFFFFFF);
  const int32_t row = kLine + fh / 2;
  // The columns of the caret row in the block colour: where they start and how many there are.
  auto caret = [&](int32_t& left) {
    int32_t n = 0;
    left = -1;
    for (int32_t xx = 0; xx < 200; ++xx)
      if (px.get(xx, row) == block) {
        if (left < 0) left = xx;
        ++n;
      }
    return n;
  };
  BlinkClock clock;
  clock.runtime = p;
  // 'B': the block after "ab", as wide as "X"; '-': no block; '?': a block elsewhere.
  clock.look = [&] {
    int32_t left;
    const int32_t n = caret(left);
    if (n == 0) return '-';
    return left == x + font.stringWidth("ab") && n == font.stringWidth("X") ? 'B' : '?';
  };
  blinkClock = &clock;
  press({kA, kB});
  LineInput line = in();
  line.clock = blink_clock;
  const std::string text = edit_line(line);
  EXPECT_EQ(text, "ab") << "the end of the program ends the edit with the text as it is";
  // Each key is taken on the first turn after the wait began (its caret is drawn and gone
  // before the next look); the wait after "ab" begins at 800 and blinks in 320 ms phases.
  EXPECT_EQ(clock.changes, (std::vector<std::string>{"0: -", "960: B", "1120: -", "1440: B",
                                                     "1760: -", "2080: B"}));
  int32_t left;
  EXPECT_EQ(caret(left), 0) << "the caret is gone at the end";
}

}  // namespace
