// The line, oval, text, font and movie commands called directly in a run of the graphics
// module: what they draw on the current buffer, which font they measure with, what FreeFont
// leaves current, the font check, and movies played through their handles, 0 included.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/kv_str.h"
#include "support/error_of.h"
#include "device_helpers.h"
#include "graphics/canvas.h"
#include "graphics/draw_commands.h"
#include "graphics/font.h"
#include "graphics/font_commands.h"
#include "graphics/graphics_commands.h"
#include "graphics/graphics_device.h"
#include "graphics/movie_commands.h"
#include "base/kv_ex.h"
#include "base/modules.h"
#include "base/run_state.h"
#include "platform/platform_runtime.h"
#include "support/module_run.h"
#include "support/scratch_dir.h"
#include "support/test_host.h"

namespace {

using namespace testing_gfx;

// Each call allocates a fresh string that the command under test is handed;
// StringArgumentsAreReleased checks that the live count returns to where it started.
kvStr* str(const char* text) { return new kvStr(text); }


// The pixels of a canvas as ARGB, row by row.
std::vector<uint32_t> pixels(Canvas& c) {
  // Reads with readPixelFast; after locks the buffer around this call.
  std::vector<uint32_t> p;
  for (int32_t y = 0; y < c.height(); ++y)
    for (int32_t x = 0; x < c.width(); ++x) p.push_back(c.readPixelFast(x, y));
  return p;
}

// Alpha is masked off, so the cleared buffer's 0xFF000000 counts as 0 and only coloured pixels
// count.
int32_t ink(const std::vector<uint32_t>& p) {
  int32_t n = 0;
  for (uint32_t v : p) n += (v & 0xFFFFFF) != 0;
  return n;
}

// A run of the graphics module in its 400 x 300 start-up window, with the debug flag on.
class DrawCommands : public ModuleRun {
 protected:
  DrawCommands() : ModuleRun({"basic", "graphics"}) {}

  Canvas& buffer() const { return *gfx.currentBuffer; }
  // The default font belongs to the device, so it outlives FreeFont and stays reachable for the
  // tests below.
  Font* defaultFont() const { return gfx.device()->defaultFont(); }
  // What the current buffer shows after f, drawn on a cleared buffer.
  template <typename F>
  std::vector<uint32_t> after(F f) {
    // Clearing first makes two calls of after comparable, since each picture starts from the same
    // blank buffer.
    buffer().cls();
    f();
    buffer().lock();
    std::vector<uint32_t> p = pixels(buffer());
    buffer().unlock();
    return p;
  }
};

// The cases encode truncating halves: 7 wide gives -3, 14 wide gives -7, and both 12 and 13 high
// give -6 (13 / 2 truncates to 6). Any non-zero flag, such as -1 or 5, centres the same way that 1
// does.
TEST_F(DrawCommands, TextIsCentredByHalfItsWidthAndHeightRoundedTowardZero) {
  const int32_t courier13 = LoadFont(str("courier"), 13, 0, 0, 0);
  ASSERT_NE(courier13, 0);
  ASSERT_EQ(defaultFont()->stringWidth("a"), 7) << "the fixture's courier changed";
  ASSERT_EQ(defaultFont()->height(), 12);
  const struct {
    int32_t font;  // 0: the default font
    const char* text;
    int32_t centreX, centreY;
    int32_t dx, dy;  // where the uncentred text must go to look the same
  } cases[] = {
      {0, "a", 1, 0, -3, 0},          // 7 wide
      {0, "aa", 1, 0, -7, 0},         // 14 wide
      {0, "a", 0, 1, 0, -6},          // 12 high
      {courier13, "a", 0, 1, 0, -6},  // 13 high
      {courier13, "ab", -1, 5, -7, -6},
      {0, "", 1, 1, 0, -6},
  };
  for (const auto& c : cases) {
    // Font 0 is mapped to the default font's handle, because SetFont(0) fails the font check.
    SetFont(c.font != 0 ? c.font : to_handle(defaultFont()));
    const std::vector<uint32_t> centred =
        after([&] { Text(80, 40, str(c.text), c.centreX, c.centreY); });
    const std::vector<uint32_t> moved =
        after([&] { Text(80 + c.dx, 40 + c.dy, str(c.text), 0, 0); });
    // Empty text leaves no ink whether it is centred or not, so equality alone would prove nothing
    // in that case.
    EXPECT_EQ(ink(centred) != 0, *c.text != '\0') << c.text;
    EXPECT_TRUE(centred == moved) << c.text << " " << c.centreX << " " << c.centreY;
  }
}

// Failure paths count too: the refused 1 << 20 height and the missing movie must still release
// their strings.
TEST_F(DrawCommands, StringArgumentsAreReleased) {
  const int32_t before = live_string_count();
  Text(0, 0, str("text"), 1, 1);
  EXPECT_NE(LoadFont(str("courier"), 14, 1, 0, 0), 0);
  EXPECT_EQ(LoadFont(str("courier"), 1 << 20, 0, 0, 0), 0);
  EXPECT_EQ(StringWidth(str("abc")), 21);
  EXPECT_EQ(StringHeight(str("abc")), 12);
  EXPECT_EQ(OpenMovie(str("missing.avi")), 0);
  EXPECT_NE(OpenMovie(str(fixture("quadrants.mkv").c_str())), 0);
  EXPECT_EQ(live_string_count(), before);
}

TEST_F(DrawCommands, MeasuresAndTextUseTheCurrentFont) {
  EXPECT_EQ(FontHeight(), 12);
  EXPECT_EQ(FontWidth(), 7);
  EXPECT_EQ(StringWidth(str("a\xE9")), 14) << "characters above 127 have their own widths";
  EXPECT_EQ(StringHeight(str("")), 12);
  // This is the default-font picture that the bigger font is later compared against by amount of
  // ink.
  const std::vector<uint32_t> small = after([] { Text(0, 0, str("Wg"), 0, 0); });

  const int32_t big = LoadFont(str("Liberation Sans"), 30, 0, 0, 0);
  ASSERT_NE(big, 0);
  SetFont(big);
  Font* f = from_handle<Font>(big);
  EXPECT_EQ(gfx.currentFont, f);
  // SetFont updates both the module's current font and the current buffer's font.
  EXPECT_EQ(buffer().font, f);
  EXPECT_EQ(FontHeight(), 30);
  EXPECT_EQ(FontWidth(), f->maxCharWidth());
  EXPECT_EQ(StringWidth(str("Wg")), f->stringWidth("Wg"));
  EXPECT_EQ(StringHeight(str("Wg")), 30);
  EXPECT_GT(ink(after([] { Text(0, 0, str("Wg"), 0, 0); })), ink(small));
}

// The expected style is built from the flags being non-zero: -3 counts as bold, and 2, 3 and 4 set
// all three bits.
TEST_F(DrawCommands, LoadFontTakesItsStyleFromTheThreeFlags) {
  // Each face of the fixture has the styles that make a difference to it.
  const struct {
    const char* face;
    int32_t bold, italic, underline, style;
  } cases[] = {
      {"Liberation Mono", 0, 0, 0, 0},
      {"Liberation Mono", 1, 0, 0, kFontBold},
      {"Liberation Mono", -3, 0, 0, kFontBold},
      {"Liberation Sans", 0, 1, 0, kFontItalic},
      {"Liberation Sans", 0, 0, 1, kFontUnderline},
      {"Liberation Mono", 2, 3, 4, kFontBold | kFontItalic | kFontUnderline},
  };
  const auto picture = [&](Font* f) {
    SetFont(to_handle(f));
    return after([] { Text(2, 2, str("Sly"), 0, 0); });
  };
  for (const auto& c : cases) {
    const int32_t loaded = LoadFont(str(c.face), 16, c.bold, c.italic, c.underline);
    ASSERT_NE(loaded, 0);
    const std::vector<uint32_t> got = picture(from_handle<Font>(loaded));
    // Each result is compared with the device's own loadFont given the style bits directly.
    EXPECT_TRUE(got == picture(gfx.device()->loadFont(c.face, 16, c.style))) << c.face << c.style;
    // For styled cases, the test also checks that the style changes the picture, so the equality
    // above is not trivially met.
    if (c.style != 0) {
      EXPECT_FALSE(got == picture(gfx.device()->loadFont(c.face, 16, 0))) << c.face << c.style;
    }
  }
}

TEST_F(DrawCommands, FreeingTheCurrentFontMakesTheDefaultFontCurrent) {
  const std::vector<uint32_t> plain = after([] { Text(5, 5, str("Hello"), 0, 0); });
  const int32_t big = LoadFont(str("courier"), 24, 0, 0, 0);
  SetFont(big);
  FreeFont(big);
  EXPECT_EQ(gfx.currentFont, defaultFont());
  EXPECT_EQ(buffer().font, defaultFont());
  EXPECT_FALSE(gfx.device()->fonts.contains(from_handle<Font>(big)));
  EXPECT_EQ(FontHeight(), 12);
  // 35 is five characters at the default font's width of 7, so the freed font no longer measures.
  EXPECT_EQ(StringWidth(str("Hello")), 35);
  EXPECT_TRUE(after([] { Text(5, 5, str("Hello"), 0, 0); }) == plain);
  // The freed handle is now unknown, so the check rejects it.
  EXPECT_EQ(error_of([&] { SetFont(big); }), "Font does not exist");
}

TEST_F(DrawCommands, FreeingAnotherFontOrTheDefaultFontLeavesTheCurrentFont) {
  const int32_t kept = LoadFont(str("courier"), 20, 0, 0, 0);
  const int32_t other = LoadFont(str("courier"), 30, 0, 0, 0);
  SetFont(kept);
  FreeFont(other);
  EXPECT_EQ(gfx.currentFont, from_handle<Font>(kept));
  EXPECT_EQ(FontHeight(), 20);

  // The default font stays with the device: it is still there for the next FreeFont.
  FreeFont(to_handle(defaultFont()));
  EXPECT_EQ(FontHeight(), 20);
  FreeFont(kept);
  EXPECT_EQ(FontHeight(), 12);
  FreeFont(to_handle(defaultFont()));
  EXPECT_EQ(gfx.currentFont, defaultFont());
  EXPECT_GT(ink(after([] { Text(0, 0, str("still"), 0, 0); })), 0);
}

TEST_F(DrawCommands, TheFontCheckRunsOnlyWithTheDebugFlag) {
  const int32_t bogus = 0x1000;
  EXPECT_EQ(error_of([&] { SetFont(bogus); }), "Font does not exist");
  EXPECT_EQ(error_of([&] { SetFont(0); }), "Font does not exist");
  EXPECT_EQ(error_of([&] { FreeFont(bogus); }), "Font does not exist");
  EXPECT_EQ(gfx.currentFont, defaultFont());
  EXPECT_THAT(debugger.calls, ::testing::Contains("error: Font does not exist"));

  // With the flag off, unknown handles and a second free pass silently; the current font stays the
  // default.
  debugFlag = 0;
  EXPECT_EQ(error_of([&] { FreeFont(bogus); }), "") << "a font not in the set is ignored";
  const int32_t f = LoadFont(str("courier"), 20, 0, 0, 0);
  FreeFont(f);
  EXPECT_EQ(error_of([&] { FreeFont(f); }), "");
  EXPECT_EQ(gfx.currentFont, defaultFont());
}

// The 40 x 30 image, with its origin at (10, 10), is the current buffer; pixels are indexed y * 40
// + x.
TEST_F(DrawCommands, LinesAndOvalsGoToTheCurrentBufferAtItsOrigin) {
  Canvas* image = gfx.device()->createCanvas(40, 30, 0);
  SetBuffer(to_handle(image));
  image->setOrigin(10, 10);
  const std::vector<uint32_t> front = pixels(*gfx.device()->frontCanvas());

  const std::vector<uint32_t> line = after([] { Line(0, 0, 4, 2); });
  const auto at = [](const std::vector<uint32_t>& p, int32_t x, int32_t y) {
    return p[y * 40 + x];
  };
  // The line from (0, 0) to (4, 2) lands, after the origin shift, on the five pixels from (10, 10)
  // to (14, 12).
  EXPECT_EQ(ink(line), 5);
  for (auto [x, y] : {std::pair{10, 10}, {11, 11}, {12, 11}, {13, 12}, {14, 12}})
    EXPECT_EQ(at(line, x, y), 0xFFFFFFFFu) << x << "," << y;

  // A solid flag other than 0 fills; 0 draws the outline only.
  for (int32_t solid : {1, 2, -1}) {
    // The oval spans 10..19 on each axis, so (15, 15) is its centre and the corner (10, 10) lies
    // outside the curve.
    const std::vector<uint32_t> oval = after([&] { Oval(0, 0, 10, 10, solid); });
    EXPECT_EQ(at(oval, 15, 15), 0xFFFFFFFFu) << solid;
    EXPECT_EQ(at(oval, 10, 10), 0xFF000000u) << solid;
  }
  const std::vector<uint32_t> outline = after([] { Oval(0, 0, 10, 10, 0); });
  EXPECT_EQ(at(outline, 15, 15), 0xFF000000u);
  EXPECT_EQ(at(outline, 13, 10), 0xFFFFFFFFu);
  // All drawing went to the image, so the front canvas is unchanged.
  EXPECT_TRUE(pixels(*gfx.device()->frontCanvas()) == front) << "the front buffer was drawn on";
}

TEST_F(DrawCommands, MoviesPlayThroughTheirHandlesAtTheirOwnSizeUnlessGivenOne) {
  // The sound system is absent until a movie is opened.
  ASSERT_EQ(platform->audio(), nullptr);
  const int32_t movie = OpenMovie(str(fixture("quadrants.mkv").c_str()));
  ASSERT_NE(movie, 0);
  EXPECT_NE(platform->audio(), nullptr) << "a movie's sound track needs the sound system";
  EXPECT_EQ(MovieWidth(movie), 32);
  EXPECT_EQ(MovieHeight(movie), 24);
  EXPECT_EQ(MoviePlaying(movie), 1);
  // The movie's own pixels: not the buffer's origin, and a negative size is the frame's.
  buffer().setOrigin(50, 50);
  const struct {
    int32_t w, h;  // as given
    int32_t drawnW, drawnH;
  } cases[] = {{-1, -1, 32, 24}, {-5, 40, 32, 40}, {48, -1, 48, 24}, {64, 48, 64, 48}};
  for (const auto& c : cases) {
    const std::vector<uint32_t> p = after([&] { EXPECT_EQ(DrawMovie(movie, 0, 0, c.w, c.h), 1); });
    const auto at = [&](int32_t x, int32_t y) { return p[y * 400 + x]; };
    // The last drawn pixel has colour, while the pixels just right of it and just below it stay
    // black.
    EXPECT_NE(at(c.drawnW - 1, c.drawnH - 1), 0xFF000000u) << c.w << " x " << c.h;
    EXPECT_EQ(at(c.drawnW, c.drawnH - 1), 0xFF000000u) << c.w << " x " << c.h;
    EXPECT_EQ(at(c.drawnW - 1, c.drawnH), 0xFF000000u) << c.w << " x " << c.h;
  }
  // Six frames in all: two more play, then the end draws nothing.
  EXPECT_EQ(DrawMovie(movie, 0, 0, -1, -1), 1);
  EXPECT_EQ(DrawMovie(movie, 0, 0, -1, -1), 1);
  EXPECT_EQ(MoviePlaying(movie), 1);
  // The seventh call returns 0 and draws nothing, and MoviePlaying turns 0 from then on.
  EXPECT_EQ(ink(after([&] { EXPECT_EQ(DrawMovie(movie, 0, 0, -1, -1), 0); })), 0);
  EXPECT_EQ(MoviePlaying(movie), 0);
  EXPECT_EQ(DrawMovie(movie, 0, 0, -1, -1), 0);
  EXPECT_EQ(MovieWidth(movie), 32) << "an ended movie keeps its size";

  CloseMovie(movie);
  EXPECT_TRUE(gfx.device()->movies.empty());
  // A second close of the same handle is tolerated.
  CloseMovie(movie);
}

TEST_F(DrawCommands, AMovieThatCannotBeOpenedIsAnEndedMovie) {
  ScratchDir dir;
  // The file exists but is not a playable movie, so it exercises a different failure from a
  // missing file.
  dir.write("not_a_movie.avi", "RIFF....AVI junk");
  const std::string notAMovie = dir / "not_a_movie.avi";
  EXPECT_EQ(OpenMovie(str("missing.avi")), 0);
  EXPECT_EQ(OpenMovie(str(notAMovie.c_str())), 0);
  EXPECT_TRUE(gfx.device()->movies.empty());

  // Handle 0 behaves like an ended movie: it draws nothing, reports sizes of 0, and closes without
  // effect.
  EXPECT_EQ(ink(after([] { EXPECT_EQ(DrawMovie(0, 0, 0, -1, -1), 0); })), 0);
  EXPECT_EQ(DrawMovie(0, 10, 10, 50, 50), 0);
  EXPECT_EQ(MovieWidth(0), 0);
  EXPECT_EQ(MovieHeight(0), 0);
  EXPECT_EQ(MoviePlaying(0), 0);
  CloseMovie(0);
}

TEST_F(DrawCommands, DrawMovieEndsTheProgramQuietlyWhenTheWindowServiceSaysSo) {
  const int32_t movie = OpenMovie(str(fixture("quadrants.mkv").c_str()));
  ASSERT_NE(movie, 0);
  // Without a pending end, DrawMovie returns normally.
  EXPECT_EQ(error_of([&] { DrawMovie(movie, 0, 0, -1, -1); }), "");
  platform->asyncEnd();
  // After asyncEnd, DrawMovie draws its frame and then throws the orderly end.
  const std::vector<uint32_t> p =
      after([&] { EXPECT_EQ(error_of([&] { DrawMovie(movie, 0, 0, -1, -1); }), "(orderly end)"); });
  EXPECT_GT(ink(p), 0) << "the frame is drawn before the window is serviced";
  platform->asyncEnd();
  // Handle 0 also services the window, so it ends the program too.
  EXPECT_EQ(error_of([] { DrawMovie(0, 0, 0, -1, -1); }), "(orderly end)");
}

}  // namespace
