/*
 * Tests the emulated DirectDraw surfaces: creation and the requests they refuse, the video-memory
 * budget, locks, colour fills, keyed and stretched copies, copies within one surface, wrapped
 * caller memory, and the copy kernels underneath. Each test gets its DirectDraw object through
 * DirectDrawRef and its surfaces through make_surface, and reads or writes pixels through Pixels,
 * which locks the surface while it lives. Many checks compare whole memory snapshots, padding
 * included, so a write that strays outside the pixels fails as surely as a wrong pixel. The copy
 * test drives random blits against a model that samples a snapshot taken before the copy.
 */
#include "os/ddraw/ddraw_surface.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "os/ddraw/surface_kernels.h"
#include "graphics/surface_helpers.h"

namespace {

using namespace testing_gfx;
using os::DDPixelFormat;
using os::Rect;

// An 8-bit format with no channel masks, so key_bits falls back to all 8 bits of depth.
const DDPixelFormat kPalette{0, 8, 0, 0, 0, 0};

struct Format {
  const char* name;
  DDPixelFormat format;
};
// The formats cover 32-, 24-, 16- and 8-bit pixels, with and without alpha and with unused bits.
const Format kFormats[] = {
    {"X888", os::pixel_format_xrgb8888()}, {"A888", os::pixel_format_argb8888()},
    {"565", os::pixel_format_rgb565()},    {"555", os::pixel_format_xrgb1555()},
    {"888", os::pixel_format_rgb888()},    {"palette", kPalette},
};

// Handles 32 apart because shifting a 32-bit 1 by 32 is undefined; for 16 bits the result is
// 0xFFFF.
uint32_t depth_bits(const DDPixelFormat& f) {
  return f.rgbBitCount == 32 ? 0xFFFFFFFFu : (1u << f.rgbBitCount) - 1;
}
// The bits a colour key compares: the union of the channel masks, or the whole depth when no mask
// is given, as for kPalette's 0xFF.
uint32_t key_bits(const DDPixelFormat& f) {
  uint32_t m = f.rBitMask | f.gBitMask | f.bBitMask | f.rgbAlphaBitMask;
  return m != 0 ? m : depth_bits(f);
}

// The whole memory block of a surface, padding included.
std::vector<uint8_t> snapshot(os::Surface* s) {
  Pixels p(s);
  return std::vector<uint8_t>(p.base, p.base + p.pitch * s->height());
}

// The whole block, padding included, gets random bytes first, and only then each pixel gets a
// palette colour, so padding stays random and any copy that writes it shows up against the model.
void fill_random(os::Surface* s, std::mt19937& rng, const std::vector<uint32_t>& palette) {
  Pixels p(s);
  for (int32_t i = 0; i < p.pitch * s->height(); ++i) p.base[i] = static_cast<uint8_t>(rng());
  for (int32_t y = 0; y < s->height(); ++y)
    for (int32_t x = 0; x < s->width(); ++x) p.set(x, y, palette[rng() % palette.size()]);
}

TEST(Surface, CreationGivesSizePitchFormatPlaceAndClearedPixels) {
  DirectDrawRef dd;
  for (const Format& f : kFormats) {
    SCOPED_TRACE(f.name);
    os::Surface* s = make_surface(dd.dd, 10, 7, f.format);
    ASSERT_NE(s, nullptr);
    os::DDSurfaceDesc d{};
    ASSERT_EQ(s->getSurfaceDesc(&d), os::DD_OK);
    // Bytes per pixel: 4, 3, 2 or 1 for the formats above.
    const int32_t bpp = static_cast<int32_t>(f.format.rgbBitCount / 8);
    EXPECT_EQ(d.width, 10u);
    EXPECT_EQ(d.height, 7u);
    EXPECT_GE(d.pitch, 10 * bpp);
    // Rows are padded to 16 bytes; a 10-pixel 565 row of 20 bytes gets a 32-byte pitch.
    EXPECT_EQ(d.pitch % 16, 0);
    EXPECT_EQ(d.pixelFormat.rgbBitCount, f.format.rgbBitCount);
    EXPECT_EQ(d.pixelFormat.rBitMask, f.format.rBitMask);
    EXPECT_EQ(d.caps,
              os::DDSCAPS_OFFSCREENPLAIN | os::DDSCAPS_VIDEOMEMORY | os::DDSCAPS_LOCALVIDMEM);
    const std::vector<uint8_t> bytes = snapshot(s);
    // Every byte, padding included, starts at zero.
    EXPECT_EQ(std::count(bytes.begin(), bytes.end(), 0), static_cast<long>(bytes.size()));
    s->release();
  }
  // Without a format the display's is used.
  ASSERT_TRUE(dd->setDisplayFormat(os::pixel_format_rgb565()));
  os::DDSurfaceDesc plain = surface_desc(4, 4, {});
  // Clearing DDSD_PIXELFORMAT makes the surface take the display's 565 format: 4 pixels times 2
  // bytes is 8, padded to a 16-byte pitch.
  plain.flags &= ~os::DDSD_PIXELFORMAT;
  os::Surface* s = nullptr;
  ASSERT_EQ(dd->createSurface(plain, &s), os::DD_OK);
  EXPECT_EQ(s->pixelFormat().rgbBitCount, 16u);
  EXPECT_EQ(s->pitch(), 16);
  s->release();
  // A 24-bit format with an alpha mask cannot be the display format.
  EXPECT_FALSE(dd->setDisplayFormat({os::DDPF_RGB, 24, 0xFF0000, 0xFF00, 0xFF, 0xFF000000}));
}

TEST(Surface, RefusesBadRequests) {
  DirectDrawRef dd;
  const DDPixelFormat x888 = os::pixel_format_xrgb8888();
  std::vector<uint8_t> memory(4096);
  // Builds a request for a surface over caller memory: system memory, with the pitch and pointer
  // given.
  auto wrap = [&](int32_t w, int32_t h, int32_t pitch, void* bits) {
    os::DDSurfaceDesc d =
        surface_desc(w, h, x888, os::DDSCAPS_OFFSCREENPLAIN | os::DDSCAPS_SYSTEMMEMORY);
    d.flags |= os::DDSD_PITCH | os::DDSD_LPSURFACE;
    d.pitch = pitch;
    d.surface = bits;
    return d;
  };
  struct Case {
    const char* what;
    os::DDSurfaceDesc desc;
    os::HRESULT result;
  };
  os::DDSurfaceDesc noSize = surface_desc(4, 4, x888);
  noSize.flags &= ~os::DDSD_WIDTH;
  os::DDSurfaceDesc noCaps = surface_desc(4, 4, x888);
  noCaps.flags &= ~os::DDSD_CAPS;
  os::DDSurfaceDesc wrapNoFormat = wrap(4, 4, 16, memory.data());
  wrapNoFormat.flags &= ~os::DDSD_PIXELFORMAT;
  const Case cases[] = {
      {"zero width", surface_desc(0, 4, x888), os::DDERR_INVALIDPARAMS},
      {"zero height", surface_desc(4, 0, x888), os::DDERR_INVALIDPARAMS},
      {"no width given", noSize, os::DDERR_INVALIDPARAMS},
      {"no caps given", noCaps, os::DDERR_INVALIDPARAMS},
      {"width past int32", surface_desc(static_cast<int32_t>(0x80000000u), 1, x888),
       os::DDERR_INVALIDPARAMS},
      {"bytes past 2 GiB", surface_desc(65536, 65536, x888), os::DDERR_OUTOFMEMORY},
      {"row past 2 GiB", surface_desc(0x20000000, 1, x888), os::DDERR_OUTOFMEMORY},
      {"both memories",
       surface_desc(4, 4, x888, os::DDSCAPS_SYSTEMMEMORY | os::DDSCAPS_VIDEOMEMORY),
       os::DDERR_INVALIDCAPS},
      {"unknown caps", surface_desc(4, 4, x888, 0x100), os::DDERR_UNSUPPORTED},
      {"24-bit alpha", surface_desc(4, 4, {os::DDPF_RGB, 24, 0xFF0000, 0xFF00, 0xFF, 0xFF000000}),
       os::DDERR_INVALIDPIXELFORMAT},
      {"wide channel", surface_desc(4, 4, {os::DDPF_RGB, 32, 0x3FF00000, 0xFFC00, 0x3FF, 0}),
       os::DDERR_INVALIDPIXELFORMAT},
      {"wrap pitch below a row", wrap(4, 4, 15, memory.data()), os::DDERR_INVALIDPARAMS},
      {"wrap without memory", wrap(4, 4, 16, nullptr), os::DDERR_INVALIDPARAMS},
      {"wrap without format", wrapNoFormat, os::DDERR_INVALIDPARAMS},
      {"wrap past the address space",
       wrap(4, 4, 16, reinterpret_cast<void*>(uintptr_t{0xFFFFFFD0})), os::DDERR_INVALIDPARAMS},
      {"wrap span past 2 GiB", wrap(1, 3, 0x40000000, memory.data()), os::DDERR_INVALIDPARAMS},
  };
  for (const Case& c : cases) {
    // Starts non-null so the check below proves a refused request writes nullptr back.
    os::Surface* s = reinterpret_cast<os::Surface*>(1);
    EXPECT_EQ(dd->createSurface(c.desc, &s), c.result) << c.what;
    EXPECT_EQ(s, nullptr) << c.what;
  }
}

TEST(Surface, VideoMemoryBudgetFallsBackToSystemMemory) {
  // 16 x 16 x 4 bytes = 1 KiB a surface; room for two.
  DirectDrawRef dd(2048);
  os::DDCaps caps{};
  ASSERT_EQ(dd->getCaps(&caps), os::DD_OK);
  EXPECT_EQ(caps.vidMemTotal, 2048u);
  EXPECT_EQ(caps.vidMemFree, 2048u);
  // The reported caps include colour fill and source colour keys, which the tests below rely on.
  EXPECT_NE(caps.caps & os::DDCAPS_BLTCOLORFILL, 0u);
  EXPECT_NE(caps.ckeyCaps & os::DDCKEYCAPS_SRCBLT, 0u);

  const DDPixelFormat x888 = os::pixel_format_xrgb8888();
  // Without a place in the caps the surface goes to video memory while the budget allows, as
  // vidMemFree reaching 0 shows.
  os::Surface* a = make_surface(dd.dd, 16, 16, x888);
  os::Surface* b =
      make_surface(dd.dd, 16, 16, x888, os::DDSCAPS_OFFSCREENPLAIN | os::DDSCAPS_VIDEOMEMORY);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(dd->getCaps(&caps), os::DD_OK);
  EXPECT_EQ(caps.vidMemFree, 0u);

  os::Surface* c = nullptr;
  // Asking for video memory outright fails once the budget is spent rather than falling back.
  EXPECT_EQ(dd->createSurface(surface_desc(16, 16, x888, os::DDSCAPS_VIDEOMEMORY), &c),
            os::DDERR_OUTOFVIDEOMEMORY);
  c = make_surface(dd.dd, 16, 16, x888);  // neither place named: system memory
  ASSERT_NE(c, nullptr);
  os::DDSurfaceDesc d{};
  EXPECT_EQ(c->getSurfaceDesc(&d), os::DD_OK);
  EXPECT_EQ(d.caps & (os::DDSCAPS_SYSTEMMEMORY | os::DDSCAPS_VIDEOMEMORY),
            os::DDSCAPS_SYSTEMMEMORY);

  a->release();
  EXPECT_EQ(dd->getCaps(&caps), os::DD_OK);
  // Releasing a returns its 1 KiB to the budget.
  EXPECT_EQ(caps.vidMemFree, 1024u);
  c->release();
  EXPECT_EQ(dd->getCaps(&caps), os::DD_OK);
  EXPECT_EQ(caps.vidMemFree, 1024u);  // system memory never counted
  b->release();
}

TEST(Surface, SurfacesKeepTheirDirectDrawAlive) {
  os::DirectDraw* dd = os::DirectDraw::create(4096);
  os::Surface* s = make_surface(dd, 8, 8, os::pixel_format_xrgb8888());
  // The DirectDraw object's count drops to 1, not 0, because the surface holds a reference.
  EXPECT_EQ(dd->release(), 1u);  // the surface's reference
  EXPECT_EQ(s->directDraw(), dd);
  s->release();  // and now the object goes with it
}

TEST(Surface, LocksCountAndGiveTheRectanglesFirstPixel) {
  DirectDrawRef dd;
  os::Surface* s = make_surface(dd.dd, 10, 6, os::pixel_format_rgb565());
  os::DDSurfaceDesc whole{}, part{};
  // The first lock covers the whole surface; the second nests inside it and covers only r.
  ASSERT_EQ(s->lock(nullptr, &whole, os::DDLOCK_WAIT), os::DD_OK);
  const Rect r{3, 2, 5, 4};
  ASSERT_EQ(s->lock(&r, &part, 0), os::DD_OK);
  EXPECT_EQ(s->lockDepth(), 2);
  EXPECT_EQ(static_cast<uint8_t*>(part.surface),
            static_cast<uint8_t*>(whole.surface) + 2 * whole.pitch + 3 * 2);
  EXPECT_NE(whole.flags & os::DDSD_LPSURFACE, 0u);
  // Its right edge of 11 is past the width of 10.
  const Rect outside{8, 0, 11, 1};
  EXPECT_EQ(s->lock(&outside, &part, 0), os::DDERR_INVALIDRECT);
  EXPECT_EQ(s->unlock(nullptr), os::DD_OK);
  EXPECT_EQ(s->unlock(nullptr), os::DD_OK);
  // Each lock needs its own unlock; a third unlock after two locks fails.
  EXPECT_EQ(s->unlock(nullptr), os::DDERR_NOTLOCKED);
  EXPECT_EQ(s->lockDepth(), 0);
  s->release();
}

TEST(Surface, ColourFillWritesTheRawValueInsideTheRectangleOnly) {
  DirectDrawRef dd;
  for (const Format& f : kFormats) {
    SCOPED_TRACE(f.name);
    os::Surface* s = make_surface(dd.dd, 21, 9, f.format);
    {
      Pixels p(s);
      // 0x5A in every byte, so bytes the fill skips can be told from bytes it writes as zero.
      std::memset(p.base, 0x5A, static_cast<size_t>(p.pitch * 9));
    }
    const std::vector<uint8_t> before = snapshot(s);
    const uint32_t value = 0x12345678;
    const Rect r{1, 2, 20, 8};
    os::DDBltFx fx{};
    fx.fillColor = value;
    // The fill writes the raw value, neither converted nor clipped to the format's channels.
    ASSERT_EQ(s->blt(&r, nullptr, nullptr, os::DDBLT_COLORFILL | os::DDBLT_WAIT, &fx), os::DD_OK);

    const std::vector<uint8_t> after = snapshot(s);
    const int32_t bpp = static_cast<int32_t>(f.format.rgbBitCount / 8), pitch = s->pitch();
    s->release();
    for (int32_t y = 0; y < 9; ++y) {
      for (int32_t i = 0; i < pitch; ++i) {
        const int32_t x = i / bpp;
        const bool inside =
            y >= r.top && y < r.bottom && x >= r.left && x < r.right && i < 21 * bpp;
        const uint8_t expect =
            inside ? static_cast<uint8_t>(value >> (8 * (i % bpp))) : before[y * pitch + i];
        ASSERT_EQ(after[y * pitch + i], expect) << "x " << x << " y " << y;
      }
    }
  }
}

// A clear to zero may be left out only while no pixel was written: after a lock, a copy onto
// the surface or a fill of another value, it must clear. Small surfaces and those large enough
// for their pixels to come straight from the system; 24-bit fills whose value has only bits
// above the pixel write zero too.
TEST(Surface, ClearsToZeroAfterEveryKindOfWrite) {
  DirectDrawRef dd;
  // 8 is a small surface; 400 is large enough for its pixels to come straight from the system.
  for (const int32_t size : {8, 400}) {
    // Only X888 and 888: a 32-bit and a 24-bit format.
    for (const Format& f : {kFormats[0], kFormats[4]}) {
      SCOPED_TRACE(std::string(f.name) + " " + std::to_string(size));
      const Rect all{0, 0, size, size};
      auto clear = [&](os::Surface* s, uint32_t value) {
        os::DDBltFx fx{};
        fx.fillColor = value;
        ASSERT_EQ(s->blt(&all, nullptr, nullptr, os::DDBLT_COLORFILL | os::DDBLT_WAIT, &fx),
                  os::DD_OK);
      };
      auto cleared = [&](os::Surface* s) {
        Pixels p(s);
        for (int32_t y = 0; y < size; ++y)
          for (int32_t x = 0; x < size; ++x)
            if (p.get(x, y) != 0) return false;
        return true;
      };
      os::Surface* s = make_surface(dd.dd, size, size, f.format);
      os::Surface* t = make_surface(dd.dd, size, size, f.format);
      clear(s, 0);
      EXPECT_TRUE(cleared(s)) << "as made";
      {
        Pixels p(s);
        // A write through a lock, so the surface can no longer count as cleared.
        p.set(size - 1, size - 1, 0x123456);
      }
      // For the 24-bit format this fill has bits only above the pixel, so it must still write
      // zero.
      clear(s, f.format.rgbBitCount == 24 ? 0xFF000000u : 0u);
      EXPECT_TRUE(cleared(s)) << "after a lock";

      os::Surface* c = make_surface(dd.dd, size, size, f.format);
      clear(t, 0x00FF00);
      // Copying t's green onto c marks c as written, so the next clear to zero must really run.
      ASSERT_EQ(c->blt(&all, t, &all, os::DDBLT_WAIT, nullptr), os::DD_OK);
      clear(c, 0);
      EXPECT_TRUE(cleared(c)) << "after a copy onto it";
      c->release();

      os::Surface* u = make_surface(dd.dd, size, size, f.format);
      // A fill of another value first; the clear to zero after it must not be left out.
      clear(u, 0x0000FF);
      clear(u, 0);
      EXPECT_TRUE(cleared(u)) << "after a fill of another value";
      u->release();
      t->release();
      s->release();
    }
  }
}

TEST(Surface, EmptyOrOutsideRectanglesDrawNothing) {
  DirectDrawRef dd;
  os::Surface* s = make_surface(dd.dd, 8, 8, os::pixel_format_xrgb8888());
  os::Surface* t = make_surface(dd.dd, 8, 8, os::pixel_format_xrgb8888());
  os::DDBltFx fx{};
  fx.fillColor = 0xFFFFFF;
  // In order: zero width, bottom above top, negative left, right past 8, bottom past 8, wholly
  // outside.
  const Rect bad[] = {{2, 2, 2, 5}, {2, 5, 6, 4}, {-1, 0, 3, 3},
                      {0, 0, 9, 1}, {0, 7, 1, 9}, {9, 9, 10, 10}};
  for (const Rect& r : bad) {
    EXPECT_EQ(s->blt(&r, nullptr, nullptr, os::DDBLT_COLORFILL, &fx), os::DDERR_INVALIDRECT);
    EXPECT_EQ(s->blt(&r, t, nullptr, 0, nullptr), os::DDERR_INVALIDRECT);
    // The same rectangles as a source rectangle are refused too.
    EXPECT_EQ(s->blt(nullptr, t, &r, 0, nullptr), os::DDERR_INVALIDRECT);
  }
  const std::vector<uint8_t> bytes = snapshot(s);
  // The surface still holds only the zeros it was made with, so none of the refused calls wrote a
  // pixel.
  EXPECT_EQ(std::count(bytes.begin(), bytes.end(), 0), static_cast<long>(bytes.size()));
  s->release();
  t->release();
}

TEST(Surface, CopiesRefuseMismatchedFormatsAndKeyRanges) {
  DirectDrawRef dd;
  os::Surface* a = make_surface(dd.dd, 4, 4, os::pixel_format_xrgb8888());
  os::Surface* b = make_surface(dd.dd, 4, 4, os::pixel_format_rgb565());
  // Copies between formats are refused; nothing converts pixels.
  EXPECT_EQ(a->blt(nullptr, b, nullptr, 0, nullptr), os::DDERR_INVALIDPIXELFORMAT);
  os::DDBltFx fx{};
  // A key range from 1 to 2; only a single key, low equal to high, is supported.
  fx.srcColorKey = {1, 2};
  EXPECT_EQ(a->blt(nullptr, a, nullptr, os::DDBLT_KEYSRCOVERRIDE, &fx), os::DDERR_UNSUPPORTED);
  // Overriding the key with no DDBltFx to give it is a parameter error.
  EXPECT_EQ(a->blt(nullptr, a, nullptr, os::DDBLT_KEYSRCOVERRIDE, nullptr),
            os::DDERR_INVALIDPARAMS);
  // With no source surface and no colour fill there is nothing to draw.
  EXPECT_EQ(a->blt(nullptr, nullptr, nullptr, 0, nullptr), os::DDERR_INVALIDPARAMS);
  EXPECT_EQ(a->blt(nullptr, a, nullptr, 0x8000 /* DDBLT_KEYSRC */, nullptr), os::DDERR_UNSUPPORTED);
  a->release();
  b->release();
}

TEST(Surface, ColourKeyComparesUnderTheChannelMasks) {
  DirectDrawRef dd;
  struct Case {
    const char* what;
    DDPixelFormat format;
    uint32_t pixel, key;
    bool copied;
  };
  const Case cases[] = {
      {"X888 top byte ignored", os::pixel_format_xrgb8888(), 0xFF123456, 0x00123456, false},
      {"X888 colour differs", os::pixel_format_xrgb8888(), 0x00123457, 0x00123456, true},
      {"A888 alpha counts", os::pixel_format_argb8888(), 0xFF123456, 0x00123456, true},
      {"555 top bit ignored", os::pixel_format_xrgb1555(), 0x8000 | 0x1234, 0x1234, false},
      {"565 every bit counts", os::pixel_format_rgb565(), 0x8000 | 0x1234, 0x1234, true},
  };
  for (const Case& c : cases) {
    os::Surface* src = make_surface(dd.dd, 3, 1, c.format);
    os::Surface* dst = make_surface(dd.dd, 3, 1, c.format);
    {
      Pixels p(src);
      p.set(0, 0, c.pixel);
      p.set(1, 0, c.key);
      // A third pixel that never matches any key, showing that the pixels the key spares are
      // copied.
      p.set(2, 0, 0x0101);
    }
    os::DDBltFx fx{};
    fx.srcColorKey = {c.key, c.key};
    ASSERT_EQ(dst->blt(nullptr, src, nullptr, os::DDBLT_KEYSRCOVERRIDE | os::DDBLT_WAIT, &fx),
              os::DD_OK);
    {
      Pixels q(dst);
      // dst starts cleared, so a keyed-out pixel stays 0 there.
      EXPECT_EQ(q.get(0, 0), c.copied ? c.pixel : 0u) << c.what;
      // The pixel equal to the key is always skipped.
      EXPECT_EQ(q.get(1, 0), 0u) << c.what;
      EXPECT_EQ(q.get(2, 0), 0x0101u) << c.what;
    }
    src->release();
    dst->release();
  }
}

// Random copies, keyed and not, 1:1 and stretched, between surfaces and within one, against a
// model that reads the whole source before it writes.
TEST(Surface, CopiesMatchAReferenceModel) {
  DirectDrawRef dd;
  // A fixed seed, so a failing round reruns with the same surfaces and rectangles.
  std::mt19937 rng(1234);
  for (const Format& f : kFormats) {
    SCOPED_TRACE(f.name);
    const uint32_t depthMask = depth_bits(f.format);
    const uint32_t keyMask = key_bits(f.format);
    // A few colours, so keys hit often; garbage outside the channels must not defeat them.
    std::vector<uint32_t> palette;
    // Masked to the depth only, so colours may carry bits outside the channels, which keys must
    // ignore.
    for (int i = 0; i < 4; ++i) palette.push_back(rng() & depthMask);
    for (int round = 0; round < 300; ++round) {
      const int32_t sw = 1 + rng() % 40, shh = 1 + rng() % 20;
      os::Surface* dst = make_surface(dd.dd, 1 + rng() % 40, 1 + rng() % 20, f.format);
      // Half the rounds copy within one surface, where source and destination may overlap.
      const bool same = rng() % 2 == 0;
      os::Surface* src = same ? dst : make_surface(dd.dd, sw, shh, f.format);
      fill_random(dst, rng, palette);
      if (!same) fill_random(src, rng, palette);

      // A random rectangle wholly inside s, at most maxW by maxH and never wider or taller than
      // the surface.
      auto pick = [&](os::Surface* s, int32_t maxW, int32_t maxH) {
        int32_t w = 1 + rng() % std::min(maxW, s->width());
        int32_t h = 1 + rng() % std::min(maxH, s->height());
        int32_t x = rng() % (s->width() - w + 1), y = rng() % (s->height() - h + 1);
        return Rect{x, y, x + w, y + h};
      };
      const Rect s = pick(src, 40, 20);
      Rect d;
      const bool stretch = rng() % 3 == 0;
      if (stretch) {
        d = pick(dst, 40, 20);
      } else {
        // A 1:1 copy keeps the source size, cut down to what fits on dst.
        const int32_t w = std::min(s.right - s.left, dst->width());
        const int32_t h = std::min(s.bottom - s.top, dst->height());
        const int32_t x = rng() % (dst->width() - w + 1), y = rng() % (dst->height() - h + 1);
        d = Rect{x, y, x + w, y + h};
      }
      // For a 1:1 copy the source rectangle is cut to the destination's size, so both match; a
      // stretched copy keeps the whole source rectangle.
      const Rect sClip{s.left, s.top, s.left + (stretch ? s.right - s.left : d.right - d.left),
                       s.top + (stretch ? s.bottom - s.top : d.bottom - d.top)};
      const bool keyed = rng() % 2 == 0;
      // A palette colour plus random bits outside the key mask but inside the depth, which must
      // not stop the key from matching.
      const uint32_t key = palette[rng() % palette.size()] | (rng() & ~keyMask & depthMask);

      // The model.
      const std::vector<uint8_t> srcBefore = snapshot(src);
      std::vector<uint8_t> expect = snapshot(dst);
      const int32_t bpp = static_cast<int32_t>(f.format.rgbBitCount / 8);
      const int32_t dw = d.right - d.left, dh = d.bottom - d.top;
      const int32_t cw = sClip.right - sClip.left, ch = sClip.bottom - sClip.top;
      for (int32_t i = 0; i < dh; ++i) {
        for (int32_t j = 0; j < dw; ++j) {
          // Nearest-neighbour sampling: with cw 3 and dw 6, j from 0 to 5 reads source columns 0,
          // 0, 1, 1, 2, 2 from the left.
          const int32_t sx = sClip.left + j * cw / dw, sy = sClip.top + i * ch / dh;
          uint32_t v = 0;
          // Reads from srcBefore, the snapshot taken before the copy, so an overlapping copy is
          // modelled as reading the whole source first.
          std::memcpy(&v, &srcBefore[sy * src->pitch() + sx * bpp], static_cast<size_t>(bpp));
          if (keyed && ((v ^ key) & keyMask) == 0) continue;
          std::memcpy(&expect[(d.top + i) * dst->pitch() + (d.left + j) * bpp], &v,
                      static_cast<size_t>(bpp));
        }
      }

      // Whole rows between two surfaces of one pitch may go as one run that carries the source's
      // padding between the rows along; no other byte outside the pixels may change.
      const int32_t pitch = dst->pitch();
      // Only unkeyed 1:1 copies of full rows between two surfaces of one pitch qualify for a
      // single run.
      const bool run =
          !keyed && !stretch && dw == dst->width() && cw == src->width() && pitch == src->pitch();
      const int32_t runStart = d.top * pitch, runFrom = sClip.top * pitch;
      // The run ends after the last row's pixels, so that row's padding is never allowed to
      // change.
      const int32_t runEnd = runStart + (dh - 1) * pitch + dw * bpp;

      os::DDBltFx fx{};
      fx.srcColorKey = {key, key};
      const uint32_t flags = os::DDBLT_WAIT | (keyed ? uint32_t{os::DDBLT_KEYSRCOVERRIDE} : 0u);
      ASSERT_EQ(dst->blt(&d, src, &sClip, flags, &fx), os::DD_OK);
      const std::vector<uint8_t> got = snapshot(dst);
      for (int32_t i = 0; i < static_cast<int32_t>(got.size()); ++i) {
        if (got[i] == expect[i]) continue;
        const bool carried =
            run && i >= runStart && i < runEnd && got[i] == srcBefore[runFrom + i - runStart];
        ASSERT_TRUE(carried) << "round " << round << (same ? " same" : "")
                             << (keyed ? " keyed" : "") << (stretch ? " stretched" : "") << " byte "
                             << i;
      }
      if (!same) src->release();
      dst->release();
    }
  }
}

TEST(Surface, OverlappingCopiesWithinOneSurfaceReadTheSourceFirst) {
  DirectDrawRef dd;
  struct Shift {
    int32_t dx, dy;
  };
  const Shift shifts[] = {{1, 0},   {-1, 0}, {0, 1},  {0, -1}, {3, 2},
                          {-3, -2}, {3, -1}, {-2, 3}, {-4, -3}};
  for (const DDPixelFormat& format : {os::pixel_format_xrgb8888(), os::pixel_format_rgb565()}) {
    for (const Shift& sh : shifts) {
      for (bool keyed : {false, true}) {
        os::Surface* s = make_surface(dd.dd, 12, 10, format);
        {
          Pixels p(s);
          for (int32_t y = 0; y < 10; ++y)
            for (int32_t x = 0; x < 12; ++x) p.set(x, y, static_cast<uint32_t>(1 + x + 12 * y));
        }
        const Rect src{4, 3, 9, 7};
        // The shifted rectangle, which overlaps the source in every case.
        const Rect dst{src.left + sh.dx, src.top + sh.dy, src.right + sh.dx, src.bottom + sh.dy};
        os::DDBltFx fx{};
        fx.srcColorKey = {1 + 5 + 12 * 4, 1 + 5 + 12 * 4};  // keys out the source pixel (5, 4)
        ASSERT_EQ(s->blt(&dst, s, &src, keyed ? uint32_t{os::DDBLT_KEYSRCOVERRIDE} : 0u, &fx),
                  os::DD_OK);
        Pixels p(s);
        for (int32_t y = 0; y < 10; ++y) {
          for (int32_t x = 0; x < 12; ++x) {
            uint32_t expect = static_cast<uint32_t>(1 + x + 12 * y);
            const int32_t sx = x - sh.dx, sy = y - sh.dy;
            const bool inDst = x >= dst.left && x < dst.right && y >= dst.top && y < dst.bottom;
            // Inside the destination each pixel holds its source's original value, except the one
            // keyed out, which keeps what was there.
            if (inDst && !(keyed && sx == 5 && sy == 4))
              expect = static_cast<uint32_t>(1 + sx + 12 * sy);
            ASSERT_EQ(p.get(x, y), expect) << "shift " << sh.dx << "," << sh.dy << " keyed "
                                           << keyed << " at " << x << "," << y;
          }
        }
        s->release();
      }
    }
  }
}

TEST(Surface, WrapsCallerMemoryInPlace) {
  DirectDrawRef dd;
  std::vector<uint32_t> memory(16 * 5, 0xDEADBEEF);  // 10 pixels a row, 64-byte pitch
  os::DDSurfaceDesc d = surface_desc(10, 5, os::pixel_format_argb8888(), os::DDSCAPS_SYSTEMMEMORY);
  d.flags |= os::DDSD_PITCH | os::DDSD_LPSURFACE;
  d.pitch = 64;
  d.surface = memory.data();
  os::Surface* s = nullptr;
  ASSERT_EQ(dd->createSurface(d, &s), os::DD_OK);
  EXPECT_EQ(s->pitch(), 64);
  os::DDSurfaceDesc got{};
  EXPECT_EQ(s->getSurfaceDesc(&got), os::DD_OK);
  EXPECT_NE(got.caps & os::DDSCAPS_SYSTEMMEMORY, 0u);
  os::DDBltFx fx{};
  fx.fillColor = 0x11223344;
  // The last pixel of the last row, just before that row's padding.
  const Rect r{9, 4, 10, 5};
  ASSERT_EQ(s->blt(&r, nullptr, nullptr, os::DDBLT_COLORFILL, &fx), os::DD_OK);
  EXPECT_EQ(memory[4 * 16 + 9], 0x11223344u);
  EXPECT_EQ(memory[4 * 16 + 10], 0xDEADBEEFu);  // padding of the row untouched
  s->release();
  EXPECT_EQ(memory[4 * 16 + 9], 0x11223344u);  // the memory stays the caller's
}

TEST(Surface, WholeRowCopiesBetweenCallerMemoryLeaveItsPaddingAlone) {
  DirectDrawRef dd;
  auto wrap = [&](std::vector<uint32_t>& memory) {
    os::DDSurfaceDesc d =
        surface_desc(10, 5, os::pixel_format_argb8888(), os::DDSCAPS_SYSTEMMEMORY);
    d.flags |= os::DDSD_PITCH | os::DDSD_LPSURFACE;
    // Two pitches equal to the full width would allow a single run, yet the caller's padding must
    // stay as it was.
    d.pitch = 64;  // 10 pixels and 6 of padding a row, on both sides
    d.surface = memory.data();
    os::Surface* s = nullptr;
    EXPECT_EQ(dd->createSurface(d, &s), os::DD_OK);
    return s;
  };
  std::vector<uint32_t> from(16 * 5), to(16 * 5, 0xDEADBEEF);
  for (size_t i = 0; i < from.size(); ++i) from[i] = static_cast<uint32_t>(i);
  os::Surface* src = wrap(from);
  os::Surface* dst = wrap(to);
  ASSERT_EQ(dst->blt(nullptr, src, nullptr, 0, nullptr), os::DD_OK);
  for (size_t i = 0; i < to.size(); ++i)
    ASSERT_EQ(to[i], i % 16 < 10 ? from[i] : 0xDEADBEEFu) << "word " << i;
  src->release();
  dst->release();
}

TEST(SurfaceKernels, StringMoveCopiesExactlyTheRun) {
  for (size_t n : {size_t{1}, size_t{13}, size_t{300}}) {
    // Eight extra bytes on both sides give guard bytes around the run.
    std::vector<uint8_t> src(n + 8), dst(n + 8, 0xA5);
    for (size_t i = 0; i < src.size(); ++i) src[i] = static_cast<uint8_t>(i * 7 + 1);
    // Copies n bytes from offset 5 to offset 3, so dst[i] must equal src[i + 2] inside the run;
    // the sizes include short and long runs.
    os::kernels::copy_string(dst.data() + 3, src.data() + 5, n);
    for (size_t i = 0; i < dst.size(); ++i)
      ASSERT_EQ(dst[i], i >= 3 && i < 3 + n ? src[i + 2] : 0xA5) << "n " << n << " byte " << i;
  }
}

// The drawing tables run once more with each kind forced (the SurfaceKernels.Forced* tests of
// the build): the forcing must reach the loops, or those runs test one kind twice.
TEST(SurfaceKernels, ForcedKindIsTheOneInUse) {
  // The kind forced for this run, or empty when the variable is unset.
  const std::string forced =
      std::getenv("KORVO_SURFACE_KERNELS") ? std::getenv("KORVO_SURFACE_KERNELS") : "";
  // Without a forced kind the choice is measured, so there is nothing to compare.
  if (forced != "wide" && forced != "plain") GTEST_SKIP() << "the kind is measured in this run";
  EXPECT_EQ(os::kernels::chosen_kernels(), forced);
}

}  // namespace
