#include "graphics/font.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "device_helpers.h"
#include "font_fixture.h"
#include "graphics/canvas.h"

namespace {

using namespace testing_gfx;

// The pixels of a canvas as ARGB, row by row.
std::vector<uint32_t> pixels(Canvas& c) {
  std::vector<uint32_t> p;
  for (int32_t y = 0; y < c.height(); ++y)
    for (int32_t x = 0; x < c.width(); ++x) p.push_back(c.readPixel(x, y));
  return p;
}

// The text rendered in white at (1, 1) of a black canvas just large enough.
std::vector<uint32_t> picture(GraphicsDevice& d, Font& f, std::string_view text) {
  Canvas* c = d.createCanvas(f.stringWidth(text) + 2, f.height() + 2, 0);
  f.render(*c, 0xFFFFFFFF, 1, 1, text);
  std::vector<uint32_t> p = pixels(*c);
  d.freeCanvas(c);
  return p;
}

int32_t ink(const std::vector<uint32_t>& p) {
  int32_t n = 0;
  for (uint32_t v : p) n += v != 0xFF000000;
  return n;
}

TEST(Font, TheHeightIsTheCellHeight) {
  DeviceRef d(640, 480);
  for (const char* face : {"Liberation Mono", "Liberation Sans", "DejaVu Sans", "courier"})
    for (int32_t h : {8, 12, 20, 33}) {
      Font* f = d->loadFont(face, h, 0);
      ASSERT_NE(f, nullptr) << face << " " << h;
      EXPECT_EQ(f->height(), h) << face;
      EXPECT_GT(f->maxCharWidth(), 0);
      EXPECT_GE(f->maxCharWidth(), f->charWidth('W'));
    }
  // A negative height asks for the em, which is smaller than the cell.
  Font* em = d->loadFont("Liberation Mono", -20, 0);
  ASSERT_NE(em, nullptr);
  EXPECT_GT(em->height(), 20);
  EXPECT_EQ(d->loadFont("Liberation Mono", 1 << 20, 0), nullptr);
}

TEST(Font, MetricsAsTheRasteriserReportsThem) {
  DeviceRef d(640, 480);
  Font* mono = d->loadFont("Liberation Mono", 20, 0);
  ASSERT_NE(mono, nullptr);
  // Code page 1252 throughout, from two below the space; the lower of the two is the default.
  EXPECT_EQ(mono->first, 30);
  EXPECT_EQ(mono->defaultChar, 31);
  EXPECT_EQ(mono->end, 256);
  EXPECT_TRUE(mono->isPrintable('A'));
  EXPECT_TRUE(mono->isPrintable(255));
  EXPECT_FALSE(mono->isPrintable(29));
  for (int code : {0x20, 0x69, 0x57, 0x80, 0xE9})
    EXPECT_EQ(mono->charWidth(code), mono->charWidth('M')) << code;  // monospaced
  EXPECT_EQ(mono->stringWidth("abc"), 3 * mono->charWidth('a'));
  EXPECT_EQ(mono->maxCharWidth(), mono->charWidth('M'));

  Font* sans = d->loadFont("Liberation Sans", 20, 0);
  ASSERT_NE(sans, nullptr);
  EXPECT_LT(sans->charWidth('i'), sans->charWidth('W'));
  EXPECT_NE(sans->charWidth(0xE6), sans->charWidth(0xEC));  // æ and ì: their own widths
  EXPECT_EQ(sans->stringWidth("\xE6i"), sans->charWidth(0xE6) + sans->charWidth('i'));
}

TEST(Font, CodesOutsideTheFontAndUndefinedOnesDrawTheDefaultCharacter) {
  DeviceRef d(640, 480);
  Font* f = d->loadFont("Liberation Sans", 20, 0);
  ASSERT_NE(f, nullptr);
  const std::string defaultChar(1, static_cast<char>(f->defaultChar));
  for (const char* code :
       {"\x05", "\x1E", "\x81"}) {  // below the font, its first, undefined in 1252
    EXPECT_EQ(f->charWidth(static_cast<uint8_t>(code[0])), f->charWidth(f->defaultChar));
    EXPECT_EQ(picture(*d, *f, code), picture(*d, *f, defaultChar)) << int(code[0]);
  }
  // Bytes 128 to 255 are code page 1252 characters, not the missing glyph.
  for (const char* code : {"\x80", "\x9F", "\xE9"})
    EXPECT_NE(picture(*d, *f, code), picture(*d, *f, defaultChar)) << int(uint8_t(code[0]));
}

TEST(Font, TheAtlasWrapsIntoRowsNoWiderThanTheDisplay) {
  struct Case {
    int32_t display;
    int32_t height;
  };
  for (Case c : {Case{100, 20}, Case{64, 12},
                 Case{30, 60}}) {  // in the last, characters are wider than the display
    DeviceRef d(c.display, 48);
    Font* f = d->loadFont("Liberation Sans", c.height, 0);
    ASSERT_NE(f, nullptr);
    int32_t x = 0, y = 0, widest = 0;
    for (size_t i = 0; i < f->offsets.size(); ++i) {
      const int32_t w = f->widths[i];
      if (x != 0 && x + w > c.display) x = 0, y += f->height();
      EXPECT_EQ(f->offsets[i].x, x) << i;
      EXPECT_EQ(f->offsets[i].y, y) << i;
      EXPECT_TRUE(x + w <= c.display || x == 0) << i;
      x += w;
      widest = std::max(widest, x);
    }
    EXPECT_GT(y, 0);
    EXPECT_EQ(f->atlas->width(), widest);
    EXPECT_EQ(f->atlas->height(), y + f->height());
    EXPECT_EQ(f->scratch->width(), c.display);
    EXPECT_EQ(f->scratch->height(), f->height());
  }
}

TEST(Font, AnAtlasTallerThan65535RowsAddressesItsLastCells) {
  // Every character on a row of its own: 226 rows of 300 pixels.
  DeviceRef narrow(8, 8, os::pixel_format_rgb565());
  DeviceRef wide(2048, 8, os::pixel_format_rgb565());
  Font* tall = narrow->loadFont("Liberation Mono", 300, 0);
  Font* flat = wide->loadFont("Liberation Mono", 300, 0);
  ASSERT_NE(tall, nullptr);
  ASSERT_NE(flat, nullptr);
  ASSERT_GT(tall->atlas->height(), 65535);
  EXPECT_EQ(tall->offsets.back().y, tall->atlas->height() - 300);
  for (const char* text : {"\xFF", "\xFE\xFD", "A"})
    EXPECT_EQ(picture(*narrow, *tall, text), picture(*wide, *flat, text)) << text;
}

TEST(Font, RenderLeavesTheTextColourOrUntouchedPixels) {
  for (const os::DDPixelFormat& display :
       {os::pixel_format_xrgb8888(), os::pixel_format_rgb565()}) {
    DeviceRef d(640, 480, display);
    Font* f = d->loadFont("DejaVu Sans", 18, kFontUnderline);
    ASSERT_NE(f, nullptr);
    Canvas* target = d->createCanvas(200, 40, 0);
    // A pattern of colours that the text colour is not among.
    for (int32_t y = 0; y < 40; ++y)
      for (int32_t x = 0; x < 200; ++x)
        target->writePixel(x, y, 0xFF000000 | (x * 0x010203 + y * 0x030100));
    const std::vector<uint32_t> before = pixels(*target);
    target->setOrigin(3, 2);  // the target's origin applies
    const uint32_t colour = target->format.toArgb(target->format.fromArgb(0xFF20C0E0));
    f->render(*target, colour, 5, 6, "Text \xC4g_|");
    target->setOrigin(0, 0);
    const std::vector<uint32_t> after = pixels(*target);
    int32_t changed = 0;
    for (size_t i = 0; i < after.size(); ++i) {
      if (after[i] == before[i]) continue;
      ++changed;
      EXPECT_EQ(after[i], colour) << i % 200 << "," << i / 200;
      const int32_t x = static_cast<int32_t>(i % 200), y = static_cast<int32_t>(i / 200);
      EXPECT_TRUE(x >= 8 && x < 8 + f->stringWidth("Text \xC4g_|") && y >= 8 &&
                  y < 8 + f->height());
    }
    EXPECT_GT(changed, 50);
  }
}

TEST(Font, BlackTextIsDrawnInTheNearestColourTheKeyLeaves) {
  DeviceRef d(640, 480);
  Font* f = d->defaultFont();
  Canvas* target = d->createCanvas(60, 20, 0);
  target->setClsColor(0xFFFFFF);
  target->cls();
  f->render(*target, 0xFF000000, 0, 0, "Ink");
  const std::vector<uint32_t> p = pixels(*target);
  int32_t drawn = 0;
  for (uint32_t v : p) {
    EXPECT_TRUE(v == 0xFFFFFFFF || v == 0xFF000010) << std::hex << v;
    drawn += v == 0xFF000010;
  }
  EXPECT_GT(drawn, 10);
}

TEST(Font, TheScratchStripGrowsForWideStringsAndNeverShrinks) {
  DeviceRef d(100, 48);
  Font* f = d->loadFont("Liberation Mono", 12, 0);
  ASSERT_NE(f, nullptr);
  Canvas* target = d->createCanvas(400, 20, 0);
  const std::string longText(30, 'W');
  ASSERT_GT(f->stringWidth(longText), 100);
  f->render(*target, 0xFFFFFFFF, 0, 0, longText);
  EXPECT_EQ(f->scratch->width(), f->stringWidth(longText));
  EXPECT_TRUE(d->canvases.contains(f->scratch));
  Canvas* grown = f->scratch;
  f->render(*target, 0xFFFFFFFF, 0, 0, "W");
  EXPECT_EQ(f->scratch, grown);
  // The whole of the long string arrived.
  EXPECT_NE(target->readPixel(f->stringWidth(longText) - f->charWidth('W') / 2, f->height() / 2),
            0xFF000000u);
  const int32_t count = target->modCount();
  f->render(*target, 0xFFFFFFFF, 0, 0, "");
  EXPECT_EQ(target->modCount(), count);
}

TEST(Font, BoldAndItalicPickTheirFaces) {
  DeviceRef d(640, 480);
  Font* regular = d->loadFont("Liberation Mono", 24, 0);
  Font* bold = d->loadFont("Liberation Mono", 24, kFontBold);
  Font* italic = d->loadFont("Liberation Sans", 24, kFontItalic);
  Font* upright = d->loadFont("Liberation Sans", 24, 0);
  ASSERT_TRUE(regular && bold && italic && upright);
  EXPECT_GT(ink(picture(*d, *bold, "Hello")), ink(picture(*d, *regular, "Hello")) * 5 / 4);
  EXPECT_NE(picture(*d, *italic, "l"), picture(*d, *upright, "l"));
  // The underline runs through every cell.
  Font* under = d->loadFont("Liberation Mono", 24, kFontUnderline);
  ASSERT_NE(under, nullptr);
  const std::vector<uint32_t> space = picture(*d, *under, "  ");
  EXPECT_GE(ink(space), 2 * under->charWidth(' '));
  EXPECT_EQ(ink(picture(*d, *regular, "  ")), 0);
}

TEST(Font, UnknownFamiliesGetTheConfiguredSubstitute) {
  DeviceRef d(640, 480);
  Font* unknown = d->loadFont("No Such Face", 16, 0);
  Font* substitute = d->loadFont("DejaVu Sans", 16, 0);
  ASSERT_TRUE(unknown && substitute);
  EXPECT_EQ(picture(*d, *unknown, "Abc"), picture(*d, *substitute, "Abc"));
}

TEST(Font, AFontFileIsAddedOnceForTheLifeOfTheDevice) {
  const std::string file = font_file_directory() + "/DejaVu Serif.ttf";
  std::vector<uint32_t> serif, substitute;
  {
    DeviceRef d(640, 480);
    Font* byName = d->loadFont("DejaVu Serif", 16, 0);  // not installed: the substitute
    ASSERT_NE(byName, nullptr);
    substitute = picture(*d, *byName, "Hi");
    Font* a = d->loadFont(file, 16, 0);
    // Another spelling of the same file at another height: the device remembers the full path
    // as given, and the system counts the one file twice.
    Font* b = d->loadFont(font_file_directory() + "\\DEJAVU SERIF.TTF", 24, 0);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(b->height(), 24);
    serif = picture(*d, *a, "Hi");
    EXPECT_NE(serif, substitute);
    EXPECT_EQ(d->fontFiles.size(), 2u);  // the set holds full paths as given
    Font* again = d->loadFont(file, 16, 0);
    EXPECT_EQ(d->fontFiles.size(), 2u);
    EXPECT_EQ(picture(*d, *again, "Hi"), serif);
    // Installed for the device's lifetime: its face is now found by name too.
    EXPECT_EQ(picture(*d, *d->loadFont("DejaVu Serif", 16, 0), "Hi"), serif);
    // A first "." before the file's own name leaves no face name: the default family.
    Font* odd = d->loadFont(font_file_directory() + "/../files/DejaVu Serif.ttf", 16, 0);
    ASSERT_NE(odd, nullptr);
    EXPECT_EQ(picture(*d, *odd, "Hi"), substitute);
    EXPECT_EQ(d->fontFiles.size(), 2u);  // the same full path
    // A file that is not a font is not remembered; the face is asked for all the same.
    TempDir dir;
    const std::string junk = dir.file("Junk.ttf", "not a font");
    EXPECT_NE(d->loadFont(junk, 16, 0), nullptr);
    EXPECT_NE(d->loadFont(dir.path + "/Missing.ttf", 16, 0), nullptr);
    EXPECT_EQ(d->fontFiles.size(), 2u);
  }
  DeviceRef next(640, 480);
  Font* gone = next->loadFont("DejaVu Serif", 16, 0);
  ASSERT_NE(gone, nullptr);
  EXPECT_EQ(picture(*next, *gone, "Hi"), substitute);
}

}  // namespace
