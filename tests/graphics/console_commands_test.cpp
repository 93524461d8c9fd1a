// The console commands on the graphics module's state: the implicit window, the cursor, scrolling,
// the front buffer's placement, line input, the end of the program, and a compiled program.
#include <gtest/gtest.h>

#include <memory>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "console_keys.h"
#include "core/kv_str.h"
#include "graphics/canvas.h"
#include "graphics/console_commands.h"
#include "graphics/font.h"
#include "graphics/graphics_commands.h"
#include "graphics/graphics_device.h"
#include "base/modules.h"
#include "input/input_fixture.h"
#include "surface_helpers.h"

namespace {

using namespace testing_gfx;
namespace cc = console_commands;

// Each test starts with the input fixture open and the graphics module created; TearDown destroys
// the module before counting live strings, so strings that the module still holds are released
// before the count is taken.
class Console : public InputFixture {
 protected:
  void SetUp() override {
    InputFixture::SetUp();
    open();
    ASSERT_TRUE(graphics_create());
  }
  void TearDown() override {
    graphics_destroy();
    EXPECT_EQ(live_string_count(), 0) << "every string argument was released";
    InputFixture::TearDown();
  }
  // Each code becomes a key-down and key-up message for the fixture's window, queued until the
  // next pump delivers them.
  void press(const std::vector<uint32_t>& codes) {
    for (uint32_t code : codes) post_key(p->window(), code);
  }
  Canvas& front() { return *gfx.device()->frontCanvas(); }
  int32_t fh() { return gfx.currentFont->height(); }
  int32_t width(const char* s) { return gfx.currentFont->stringWidth(s); }
  // The pixels of the front buffer that differ from `text` drawn at (x, y) of an empty line of
  // the front buffer's width, in the colour, within the font height's rows from `top`.
  int32_t differs(int32_t top, const std::string& text, uint32_t argb = 0xFFFFFFFF, int32_t x = 0) {
    // The reference line is one font height tall and as wide as the front buffer, so a result of 0
    // means rows top to top+fh-1 of the front buffer match exactly.
    Canvas* ref = gfx.device()->createCanvas(front().width(), fh(), 0);
    ref->setFont(gfx.currentFont);
    ref->setColor(argb);
    ref->text(x, 0, text);
    Pixels want(ref->surface), got(front().surface);
    int32_t n = 0;
    for (int32_t y = 0; y < fh(); ++y)
      for (int32_t xx = 0; xx < ref->width(); ++xx) n += want.get(xx, y) != got.get(xx, top + y);
    gfx.device()->freeCanvas(ref);
    return n;
  }
  // Alpha is masked off after conversion, so callers compare against plain 0xRRGGBB values.
  uint32_t pixel(int32_t x, int32_t y) {
    Pixels px(front().surface);
    return front().format.toArgb(px.get(x, y)) & 0xFFFFFF;
  }
};

TEST_F(Console, LinkRegistersTheFourSignaturesBeforeThePointerCommands) {
  // The lambda captures nothing, so it can only record names in storage that outlives it; clearing
  // first keeps earlier runs out.
  static std::vector<std::string> names;
  names.clear();
  graphics_link(Registrar([](const char* name, uint32_t) { names.emplace_back(name); }));
  const std::vector<std::string> expected = {"Write$string", "Print$string=\"\"",
                                             "$Input$prompt=\"\"", "Locate%x%y", "ShowPointer"};
  // Only the order after "Write$string" is checked; std::min keeps the slice inside the vector if
  // fewer than five names follow it.
  const auto at = std::find(names.begin(), names.end(), expected[0]);
  ASSERT_NE(at, names.end());
  EXPECT_EQ(std::vector<std::string>(at, std::min(at + 5, names.end())), expected);
}

// No mode is set yet, so Print itself must open the 400 by 300 window and reset the font and
// cursor before drawing.
TEST_F(Console, PrintBeforeGraphicsOpensAWindowWithTextTopLeft) {
  ASSERT_FALSE(gfx.modeSet);
  cc::Print(new kvStr("Hello"));
  EXPECT_TRUE(gfx.modeSet);
  EXPECT_EQ(platformState.displayMode, kWindowed);
  EXPECT_EQ(gfx.device()->width(), 400);
  EXPECT_EQ(gfx.device()->height(), 300);
  EXPECT_EQ(gfx.currentFont, gfx.device()->defaultFont());
  EXPECT_EQ(differs(0, "Hello"), 0) << "white on black at the top-left";
  EXPECT_EQ(gfx.cursorX, 0);
  EXPECT_EQ(gfx.cursorY, fh());
}

// Write advances cursorX by the string's width and leaves cursorY alone; a Print with no text only
// ends the line.
TEST_F(Console, WriteContinuesTheLineAndPrintEndsIt) {
  cc::Write(new kvStr("ab"));
  cc::Write(new kvStr("cd"));
  EXPECT_EQ(gfx.cursorX, width("abcd"));
  EXPECT_EQ(gfx.cursorY, 0);
  EXPECT_EQ(differs(0, "abcd"), 0);
  cc::Print(nullptr);
  EXPECT_EQ(gfx.cursorX, 0);
  EXPECT_EQ(gfx.cursorY, fh());
  cc::Print(new kvStr("e"));
  EXPECT_EQ(differs(fh(), "e"), 0);
  EXPECT_EQ(gfx.cursorY, 2 * fh());
}

// Locating to h - fh + 5 makes the next line overflow by 5 rows. The scroll therefore moves pixel
// (200, 100) to (200, 95) and fills the bottom 5 rows with clsColor 0x000080.
TEST_F(Console, TheLineThatWouldLeaveTheBufferScrollsByTheOverflow) {
  cc::Print(nullptr);
  const int32_t h = front().height();
  gfx.clsColor = 0x000080;
  front().writePixel(200, 100, 0xFF0000);
  front().writePixel(200, h - 1, 0x00FF00);
  cc::Locate(0, h - fh() + 5);
  cc::Print(new kvStr("x"));
  EXPECT_EQ(pixel(200, 95), 0xFF0000u) << "moved up by exactly the overflow";
  EXPECT_EQ(pixel(200, h - 6), 0x00FF00u);
  for (int32_t y = h - 5; y < h; ++y) EXPECT_EQ(pixel(200, y), 0x000080u) << "freed row " << y;
  int32_t white = 0;
  for (int32_t y = h - fh(); y < h; ++y)
    for (int32_t x = 0; x < width("x"); ++x) white += pixel(x, y) == 0xFFFFFFu;
  EXPECT_GT(white, 0) << "the text went to the last line";
  // The cursor sits at h, so the next Print overflows by a whole font height.
  EXPECT_EQ(gfx.cursorY, h) << "a Print on the last line leaves the cursor below the buffer";
  EXPECT_EQ(front().getColor() & 0xFFFFFF, 0xFFFFFFu) << "the drawing colour is back";

  cc::Print(new kvStr("y"));
  EXPECT_EQ(pixel(200, 95 - fh()), 0xFF0000u) << "the next line scrolled by one font height";
  EXPECT_EQ(gfx.cursorY, h);
}

// Clamping includes both ends. For example, x = w + 1 becomes w and y = 10000 becomes h, so the
// cursor may rest just past the last column or row.
TEST_F(Console, LocateClampsToTheFrontBufferBothEndsIncluded) {
  const int32_t w = front().width(), h = front().height();
  const struct {
    int32_t x, y, cx, cy;
  } cases[] = {{-5, 10000, 0, h}, {w + 1, -1, w, 0}, {w, h, w, h}, {10, 20, 10, 20}};
  for (const auto& c : cases) {
    cc::Locate(c.x, c.y);
    EXPECT_EQ(gfx.cursorX, c.cx);
    EXPECT_EQ(gfx.cursorY, c.cy);
  }
  EXPECT_FALSE(gfx.modeSet) << "Locate neither draws nor opens a display";
  // Opening the window resets the cursor, so the earlier Locate is lost and only the Print's own
  // line feed remains.
  cc::Print(nullptr);  // the window that Print opens puts the cursor home
  EXPECT_EQ(gfx.cursorY, fh());
  cc::Locate(0, 10000);
  cc::Print(new kvStr("z"));
  EXPECT_EQ(gfx.cursorY, h);
  EXPECT_EQ(differs(h - fh(), "z"), 0) << "the Print after it scrolled";
}

// The console draws at absolute front-buffer coordinates and must leave the program's origin,
// handle and viewport exactly as set.
TEST_F(Console, TheProgramsPlacementOfTheFrontBufferSurvives) {
  cc::Print(nullptr);
  cc::Locate(0, 0);
  Canvas& f = front();
  f.setOrigin(10, 12);
  f.setHandle(3, 4);
  f.setViewport(20, 20, 50, 50);
  cc::Print(new kvStr("Hi"));
  EXPECT_EQ(differs(0, "Hi"), 0) << "the console ignores origin and viewport";
  int32_t a, b, c, d;
  f.getOrigin(a, b);
  EXPECT_EQ((std::vector<int32_t>{a, b}), (std::vector<int32_t>{10, 12}));
  f.getHandle(a, b);
  EXPECT_EQ((std::vector<int32_t>{a, b}), (std::vector<int32_t>{3, 4}));
  f.getViewport(a, b, c, d);
  EXPECT_EQ((std::vector<int32_t>{a, b, c, d}), (std::vector<int32_t>{20, 20, 50, 50}));
}

// Print always draws on the front buffer in the module's current colour, even when another canvas
// is current. That colour is left on the front buffer afterwards, while the current buffer's
// pixels stay black.
TEST_F(Console, AnotherCurrentBufferStaysUntouchedAndTheFrontTakesTheModulesColour) {
  cc::Print(nullptr);
  Canvas* other = gfx.device()->createCanvas(40, 40, 0);
  SetBuffer(to_handle(other));
  EXPECT_EQ(gfx.cursorY, 0) << "SetBuffer puts the cursor home";
  gfx.currentColor = 0x00FF00;
  other->setColor(0x00FF00);
  front().setColor(0x0000FF);
  cc::Print(new kvStr("Hi"));
  EXPECT_EQ(differs(0, "Hi", 0x00FF00), 0);
  EXPECT_EQ(front().getColor() & 0xFFFFFF, 0x00FF00u) << "not put back";
  EXPECT_EQ(gfx.currentBuffer, other);
  Pixels px(other->surface);
  int32_t drawn = 0;
  for (int32_t y = 0; y < 40; ++y)
    for (int32_t x = 0; x < 40; ++x) drawn += (px.get(x, y) & 0xFFFFFF) != 0;
  EXPECT_EQ(drawn, 0);
}

TEST_F(Console, InputEditsALineAfterThePromptAndKeepsItsScratchCanvas) {
  cc::Write(new kvStr("> "));
  // The keys are queued before Input runs. Two lefts after "abc" put the caret before 'b', so 'x'
  // gives "axbc".
  press({kA, kB, kC, kLeft, kLeft, kX, kEnter});
  kvStr* line = cc::Input(new kvStr("? "));
  EXPECT_EQ(*line, "axbc");
  delete line;
  EXPECT_EQ(gfx.cursorX, 0);
  EXPECT_EQ(gfx.cursorY, fh());
  EXPECT_EQ(differs(0, "> ? axbc"), 0);
  Canvas* scratch = gfx.inputCanvas;
  ASSERT_NE(scratch, nullptr);
  // The scratch canvas must hold at least the front buffer's width and two font heights; a smaller
  // one is made again.
  EXPECT_GE(scratch->width(), front().width());
  EXPECT_GE(scratch->height(), 2 * fh());

  press({kEnter});
  delete cc::Input(nullptr);
  EXPECT_EQ(gfx.inputCanvas, scratch) << "kept between inputs";
  EXPECT_EQ(gfx.cursorY, 2 * fh());

  // A font three times as tall forces the scratch canvas to be re-made, since two of its heights
  // no longer fit.
  Font* big = gfx.device()->loadFont("courier", 3 * fh(), 0);
  ASSERT_NE(big, nullptr);
  gfx.currentFont = big;
  press({kB, kEnter});
  line = cc::Input(nullptr);
  EXPECT_EQ(*line, "b");
  delete line;
  EXPECT_GE(gfx.inputCanvas->height(), 2 * big->height()) << "re-made for the taller font";
}

TEST_F(Console, WithoutAScratchCanvasInputReturnsAnEmptyLineAtOnce) {
  cc::Print(nullptr);
  // Height 0: no canvas can be made for it.
  Font* empty = gfx.device()->fonts.add(std::make_unique<Font>(gfx.device()));
  gfx.currentFont = empty;
  press({kA, kEnter});
  kvStr* line = cc::Input(new kvStr("? "));
  EXPECT_EQ(*line, "");
  delete line;
  EXPECT_EQ(gfx.inputCanvas, nullptr);
  // The queued keys are still waiting, which shows that Input returned without reading the
  // keyboard.
  EXPECT_NE(p->input()->keyboard()->getKey(), 0) << "no key was read";
}

// After asyncEnd, Locate returns normally. Each other command must throw a kvEx whose message is
// null; if nothing is thrown, the "not thrown" text fails the check.
TEST_F(Console, TheEndOfTheProgramEndsEveryConsoleCommandButLocate) {
  cc::Print(nullptr);
  p->asyncEnd();
  cc::Locate(5, 5);
  const struct {
    const char* name;
    void (*run)();
  } commands[] = {
      {"Write", [] { cc::Write(new kvStr("a")); }},
      {"Print", [] { cc::Print(new kvStr("a")); }},
      {"Input", [] { delete cc::Input(new kvStr("a")); }},
  };
  for (const auto& c : commands) {
    const char* message = "not thrown";
    try {
      c.run();
    } catch (const kvEx& e) {
      message = e.message;
    }
    EXPECT_EQ(message, nullptr) << c.name;
  }
}

// The test host's routines for the compiled program.
std::vector<std::string> notes;
// The routine takes ownership of its string and deletes it, so the program's live-string count
// stays accurate; null is recorded as an empty note.
void test_note(kvStr* s) {
  notes.emplace_back(s ? std::string(*s) : std::string());
  delete s;
}
int32_t test_live_strings() { return live_string_count(); }
// The scan code is encoded the same way as the console key codes: 0x80 marks an extended key, and
// post_key turns it into the message's extended flag.
void test_press(int32_t scan, int32_t extended) {
  post_key(PlatformRuntime::current->window(), static_cast<uint32_t>(scan) | (extended ? 0x80 : 0));
}
void test_end() { PlatformRuntime::current->asyncEnd(); }

// The compiled program reaches these host routines under the registered names. Its globals report
// the window width, the live strings while one line is stored, and whether the end request ended
// its second Input.
TEST(ConsoleProgram, PrintsReadsALineAndEndsInsideInput) {
  notes.clear();
  TestHost host;
  host.add_routine<test_note>("_ftestnote");
  host.add_routine<test_live_strings>("_ftestlivestrings");
  host.add_routine<test_press>("_ftestpress");
  host.add_routine<test_end>("_ftestend");
  const LinkedProgram program = host.link(
      read_file(std::filesystem::path(GRAPHICS_PROGRAM_DIR) / "graphics_console_calls.kvm"));
  host.execute(program);
  EXPECT_EQ(program.value_of<int32_t>("_vwidth"), 400);
  EXPECT_EQ(notes, std::vector<std::string>{"xy"});
  EXPECT_EQ(program.value_of<int32_t>("_vlive"), 1) << "only the stored line is alive";
  EXPECT_EQ(program.value_of<int32_t>("_vafter"), 1) << "the end request ended the second Input";
  // rfind with position 0 tests only for a prefix, so any debugger call whose name begins with
  // "error" fails the test.
  for (const std::string& call : host.debugger.calls) EXPECT_NE(call.rfind("error", 0), 0u) << call;
}

}  // namespace
