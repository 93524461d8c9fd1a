// Fills, solid and colour-keyed blits, lines and per-pixel conversion, each beside SDL2 doing the
// same work on surfaces of the same size and format. Ends with a table of our time over SDL2's.
#define SDL_MAIN_HANDLED
#include <SDL.h>
#include <benchmark/benchmark.h>

#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "graphics/canvas.h"
#include "os/ddraw/ddraw_surface.h"
#include "ratio_reporter.h"

namespace {

struct Size {
  int32_t w, h;
};
// Each size is both the filled or copied area and the sprite's size; 640 x 480 covers the whole
// screen.
const Size kSizes[] = {{16, 16}, {64, 64}, {640, 480}};

// Our pixel format paired with the SDL2 format of the same layout, so both sides read and write
// identical bytes.
struct Depth {
  int32_t bits;
  os::DDPixelFormat ours;
  uint32_t sdl;
};
const Depth kDepths[] = {
    {32, os::pixel_format_xrgb8888(), SDL_PIXELFORMAT_RGB888},
    {16, os::pixel_format_rgb565(), SDL_PIXELFORMAT_RGB565},
};

// Magenta; BM_SdlBlit maps 0xFF, 0x00, 0xFF to the same key on the SDL2 side.
constexpr uint32_t kKeyArgb = 0xFF00FF;  // the transparent colour of the sprites

// A sprite: an opaque disc with a little pattern on a transparent ground, as game frames are.
uint32_t sprite_argb(int32_t x, int32_t y, int32_t w, int32_t h) {
  // Offsets from the centre are doubled so the centre falls between pixels on even sizes: w = 16
  // gives dx = dy = -15 at (0, 0), 450 > 256, so the corner is key; (8, 8) gives dx = dy = 1,
  // inside the disc.
  const int64_t dx = 2 * x - w + 1, dy = 2 * y - h + 1;
  if (dx * dx + dy * dy > int64_t{w} * w) return kKeyArgb;
  // Adds the same 0..63 to each channel: at most 0x5F7F9F, no carry between channels, and never
  // the key colour.
  return 0x204060u + static_cast<uint32_t>((x * 7 + y * 13) & 0x3F) * 0x010101u;
}

// ---- the surfaces both sides draw on ----------------------------------------------------------

// Each of our surfaces with an SDL2 surface over the same pixels, so that both sides of a row
// touch the same memory. Where a surface's pages land decides how a tall column or a whole-screen
// copy meets the caches (a 2560-byte pitch puts a column of 32-bit pixels on 8 of the L1 cache's
// 64 sets, and the physical pages decide which L2 sets it shares): separately allocated surfaces
// would compare two placements rather than two pieces of code.
struct Pair {
  // Owns our surface; sdl is an SDL2 surface over its pixels, freed by ~Surfaces.
  std::unique_ptr<Canvas> ours;
  SDL_Surface* sdl = nullptr;
};

class Surfaces {
 public:
  // SDL2 surfaces go first since they point into our pixels; clearing the map destroys each Canvas
  // before dd_ is released.
  ~Surfaces() {
    for (auto& [key, pair] : made_) SDL_FreeSurface(pair.sdl);
    made_.clear();
    dd_->release();
  }
  // The 640 x 480 destination of a depth, and the sprites drawn onto it.
  Pair& screen(const Depth& d) { return get(640, 480, d, false); }
  Pair& sprite(Size s, const Depth& d) { return get(s.w, s.h, d, true); }

 private:
  // Cached by width, height, depth and role, so a screen and a sprite of the same size stay
  // separate and each pair is made once.
  Pair& get(int32_t w, int32_t h, const Depth& d, bool sprite) {
    Pair& pair = made_[{w, h, d.bits, sprite}];
    // A pair whose Canvas already exists is returned as made; std::map keeps references valid
    // across later inserts.
    if (pair.ours != nullptr) return pair;
    os::DDSurfaceDesc desc{};
    desc.flags = os::DDSD_CAPS | os::DDSD_WIDTH | os::DDSD_HEIGHT | os::DDSD_PIXELFORMAT;
    desc.width = static_cast<uint32_t>(w);
    desc.height = static_cast<uint32_t>(h);
    desc.caps = os::DDSCAPS_OFFSCREENPLAIN;
    desc.pixelFormat = d.ours;
    os::Surface* s = nullptr;
    (void)dd_->createSurface(desc, &s);
    pair.ours = std::make_unique<Canvas>(nullptr, s, 0);
    Canvas& c = *pair.ours;
    // Locking gives lockedPixels and pitch, which the SDL2 surface is built over so both sides
    // address the same rows.
    c.lock();
    pair.sdl = SDL_CreateRGBSurfaceWithFormatFrom(c.lockedPixels, w, h, d.bits, c.pitch, d.sdl);
    if (sprite) {
      for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) c.writePixelFast(x, y, sprite_argb(x, y, w, h));
      // Our canvas takes the key here; the SDL2 colour key is set per row in BM_SdlBlit, and blend
      // mode none keeps SDL2 from blending.
      c.setMask(kKeyArgb);
      SDL_SetSurfaceBlendMode(pair.sdl, SDL_BLENDMODE_NONE);
    }
    c.unlock();
    return pair;
  }

  os::DirectDraw* dd_ = os::DirectDraw::create();
  std::map<std::tuple<int32_t, int32_t, int32_t, bool>, Pair> made_;
};

// Built on the first benchmark that asks and reused by every later row.
Surfaces& surfaces() {
  static Surfaces s;
  return s;
}

// ---- fills and blits -------------------------------------------------------------------------

void BM_OursFill(benchmark::State& state, Size size, Depth depth) {
  Canvas& dst = *surfaces().screen(depth).ours;
  dst.setColor(0x123456);
  for (auto _ : state) {
    dst.rect(0, 0, size.w, size.h, true);
    benchmark::ClobberMemory();
  }
  // Bytes written per fill: 640 x 480 at 32 bits is 1,228,800.
  state.SetBytesProcessed(state.iterations() * size.w * size.h * (depth.bits / 8));
}

void BM_SdlFill(benchmark::State& state, Size size, Depth depth) {
  SDL_Surface* dst = surfaces().screen(depth).sdl;
  const uint32_t colour = SDL_MapRGB(dst->format, 0x12, 0x34, 0x56);
  SDL_Rect r{0, 0, size.w, size.h};
  for (auto _ : state) {
    SDL_FillRect(dst, &r, colour);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * size.w * size.h * (depth.bits / 8));
}

void BM_OursBlit(benchmark::State& state, Size size, Depth depth, bool keyed) {
  Canvas& dst = *surfaces().screen(depth).ours;
  Canvas& src = *surfaces().sprite(size, depth).ours;
  for (auto _ : state) {
    // The last argument is true for the solid row and false for the keyed one.
    dst.blit(0, 0, src, 0, 0, size.w, size.h, !keyed);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * size.w * size.h * (depth.bits / 8));
}

void BM_SdlBlit(benchmark::State& state, Size size, Depth depth, bool keyed) {
  SDL_Surface* dst = surfaces().screen(depth).sdl;
  SDL_Surface* src = surfaces().sprite(size, depth).sdl;
  // The sprite surface is shared by solid and keyed rows, so the key is switched on or off on
  // every run rather than left as the previous row set it.
  SDL_SetColorKey(src, keyed ? SDL_TRUE : SDL_FALSE, SDL_MapRGB(src->format, 0xFF, 0x00, 0xFF));
  for (auto _ : state) {
    SDL_Rect d{0, 0, size.w, size.h};
    SDL_BlitSurface(src, nullptr, dst, &d);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * size.w * size.h * (depth.bits / 8));
}

// ---- lines on a 640 x 480 surface, beside SDL2's software renderer ----------------------------

struct LineCase {
  const char* name;
  int32_t x1, y1, x2, y2;
};
const LineCase kLines[] = {
    {"short", 100, 100, 116, 108},         {"diagonal", 0, 0, 479, 479},
    {"horizontal", 0, 240, 639, 240},      {"vertical", 320, 0, 320, 479},
    {"clipped", -2000, -1000, 2000, 1400},
};

void BM_OursLine(benchmark::State& state, LineCase c, Depth depth) {
  Canvas& dst = *surfaces().screen(depth).ours;
  dst.setColor(0xFFFFFF);
  // No items are counted; the table compares time per line call.
  for (auto _ : state) {
    dst.line(c.x1, c.y1, c.x2, c.y2);
    benchmark::ClobberMemory();
  }
}

void BM_SdlLine(benchmark::State& state, LineCase c, Depth depth) {
  // A renderer over the shared screen surface, made per run and destroyed after it.
  SDL_Renderer* r = SDL_CreateSoftwareRenderer(surfaces().screen(depth).sdl);
  SDL_SetRenderDrawColor(r, 255, 255, 255, 255);
  for (auto _ : state) {
    SDL_RenderDrawLine(r, c.x1, c.y1, c.x2, c.y2);
    benchmark::ClobberMemory();
  }
  SDL_DestroyRenderer(r);
}

// ---- per-pixel conversion over a 640 x 480 buffer ---------------------------------------------

constexpr int32_t kPixels = 640 * 480;

struct PixelBuffer {
  // Bytes are i * 37 truncated, 0, 37, 74, ..., so reads see varied pixel values.
  explicit PixelBuffer(int32_t bpp) : bytes(static_cast<size_t>(kPixels) * bpp), bpp(bpp) {
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 37);
  }
  std::vector<uint8_t> bytes;
  int32_t bpp;
};

// One buffer per depth for all three ways, for the same reason as the shared surfaces.
PixelBuffer& pixel_buffer(int32_t bpp) {
  // One buffer of 2-byte and one of 4-byte pixels; any bpp other than 2 gets the 4-byte one.
  static PixelBuffer two(2), four(4);
  return bpp == 2 ? two : four;
}

// Generated uses PixelFormat's write and read; Plain converts with fromArgb or toArgb and stores
// or loads by hand; Sdl uses SDL_MapRGB or SDL_GetRGB.
enum class Way { Generated, Plain, Sdl };

inline void store(uint8_t* p, uint32_t v, int32_t bpp) {
  if (bpp == 4) {
    std::memcpy(p, &v, 4);
  } else {
    // At 16 bits only the low half of the converted value is stored.
    const uint16_t h = static_cast<uint16_t>(v);
    std::memcpy(p, &h, 2);
  }
}

inline uint32_t load(const uint8_t* p, int32_t bpp) {
  if (bpp == 4) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
  }
  uint16_t h;
  std::memcpy(&h, p, 2);
  return h;
}

void BM_PixelWrite(benchmark::State& state, Depth depth, Way way) {
  PixelFormat f;
  f.setFormat(depth.ours);
  SDL_PixelFormat* sdlFormat = SDL_AllocFormat(depth.sdl);
  PixelBuffer& buf = pixel_buffer(depth.bits / 8);
  for (auto _ : state) {
    uint8_t* p = buf.bytes.data();
    uint32_t argb = 0x00102030;
    // Each step adds 0x010307, so all three channels change: 0x00102030 becomes 0x00112337.
    for (int32_t i = 0; i < kPixels; ++i, p += buf.bpp, argb += 0x00010307) {
      if (way == Way::Generated) {
        f.write(p, argb);
      } else {
        // The SDL2 path takes only the three colour channels.
        const uint32_t v = way == Way::Plain ? f.fromArgb(argb)
                                             : SDL_MapRGB(sdlFormat, argb >> 16 & 0xFF,
                                                          argb >> 8 & 0xFF, argb & 0xFF);
        store(p, v, buf.bpp);
      }
    }
    benchmark::ClobberMemory();
  }
  SDL_FreeFormat(sdlFormat);
  state.SetItemsProcessed(state.iterations() * kPixels);
}

void BM_PixelRead(benchmark::State& state, Depth depth, Way way) {
  PixelFormat f;
  f.setFormat(depth.ours);
  SDL_PixelFormat* sdlFormat = SDL_AllocFormat(depth.sdl);
  PixelBuffer& buf = pixel_buffer(depth.bits / 8);
  for (auto _ : state) {
    const uint8_t* p = buf.bytes.data();
    // Every converted value is summed so the reads are used.
    uint32_t sum = 0;
    for (int32_t i = 0; i < kPixels; ++i, p += buf.bpp) {
      if (way == Way::Generated) {
        sum += f.read(p);
      } else {
        const uint32_t v = load(p, buf.bpp);
        if (way == Way::Plain) {
          sum += f.toArgb(v);
        } else {
          uint8_t r, g, b;
          SDL_GetRGB(v, sdlFormat, &r, &g, &b);
          // Rebuilds a packed value with alpha 0xFF from SDL2's three channels.
          sum += 0xFF000000u | r << 16 | g << 8 | b;
        }
      }
    }
    benchmark::DoNotOptimize(sum);
  }
  SDL_FreeFormat(sdlFormat);
  state.SetItemsProcessed(state.iterations() * kPixels);
}

// ---- the ratio table -------------------------------------------------------------------------

void register_all() {
  // Per depth: fill and blit pairs for every size, then lines and pixel conversion only at 640 x
  // 480.
  for (const Depth& d : kDepths) {
    for (const Size& s : kSizes) {
      const std::string size = std::to_string(s.w) + "x" + std::to_string(s.h);
      const std::string tag = "/" + std::to_string(d.bits) + "bit/" + size;
      configure(benchmark::RegisterBenchmark(("Fill" + tag + "/ours").c_str(), BM_OursFill, s, d));
      configure(benchmark::RegisterBenchmark(("Fill" + tag + "/sdl").c_str(), BM_SdlFill, s, d));
      configure(
          benchmark::RegisterBenchmark(("Blit" + tag + "/ours").c_str(), BM_OursBlit, s, d, false));
      configure(
          benchmark::RegisterBenchmark(("Blit" + tag + "/sdl").c_str(), BM_SdlBlit, s, d, false));
      configure(benchmark::RegisterBenchmark(("KeyedBlit" + tag + "/ours").c_str(), BM_OursBlit, s,
                                             d, true));
      configure(benchmark::RegisterBenchmark(("KeyedBlit" + tag + "/sdl").c_str(), BM_SdlBlit, s, d,
                                             true));
    }
    // Lines and pixel rows are named at 640 x 480 alone, matching the screen and buffer they use.
    const std::string tag = "/" + std::to_string(d.bits) + "bit/640x480";
    for (const LineCase& c : kLines) {
      const std::string row = std::string("Line/") + c.name + tag;
      configure(benchmark::RegisterBenchmark((row + "/ours").c_str(), BM_OursLine, c, d));
      configure(benchmark::RegisterBenchmark((row + "/sdl").c_str(), BM_SdlLine, c, d));
    }
    using PixelBench = void (*)(benchmark::State&, Depth, Way);
    const std::pair<std::string, PixelBench> pixels[] = {{"PixelWrite", BM_PixelWrite},
                                                         {"PixelRead", BM_PixelRead}};
    for (const auto& [name, fn] : pixels) {
      configure(
          benchmark::RegisterBenchmark((name + tag + "/generated").c_str(), fn, d, Way::Generated));
      configure(benchmark::RegisterBenchmark((name + tag + "/plain").c_str(), fn, d, Way::Plain));
      configure(benchmark::RegisterBenchmark((name + tag + "/sdl").c_str(), fn, d, Way::Sdl));
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  // No subsystem is started: the surfaces, software renderers and formats here need no video
  // device.
  SDL_Init(0);
  register_all();
  run_with_ratios(&argc, argv);
  SDL_Quit();
  return 0;
}
