// Fills, solid and colour-keyed blits, lines and per-pixel conversion, each beside SDL2 doing the
// same work on surfaces of the same size and format. Ends with a table of our time over SDL2's.
#define SDL_MAIN_HANDLED
#include <SDL.h>
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "graphics/canvas.h"
#include "graphics/graphics_commands.h"
#include "base/modules.h"
#include "base/run_state.h"
#include "os/ddraw_surface.h"
#include "platform/platform_runtime.h"
#include "ratio_reporter.h"

namespace {

struct Size {
  int32_t w, h;
};
const Size kSizes[] = {{16, 16}, {64, 64}, {640, 480}};

struct Depth {
  int32_t bits;
  os::DDPixelFormat ours;
  uint32_t sdl;
};
const Depth kDepths[] = {
    {32, os::pixel_format_xrgb8888(), SDL_PIXELFORMAT_RGB888},
    {16, os::pixel_format_rgb565(), SDL_PIXELFORMAT_RGB565},
};

constexpr uint32_t kKeyArgb = 0xFF00FF;  // the transparent colour of the sprites

// A sprite: an opaque disc with a little pattern on a transparent ground, as game frames are.
uint32_t sprite_argb(int32_t x, int32_t y, int32_t w, int32_t h) {
  const int64_t dx = 2 * x - w + 1, dy = 2 * y - h + 1;
  if (dx * dx + dy * dy > int64_t{w} * w) return kKeyArgb;
  return 0x204060u + static_cast<uint32_t>((x * 7 + y * 13) & 0x3F) * 0x010101u;
}

// ---- ours ------------------------------------------------------------------------------------

struct Ours {
  os::DirectDraw* dd = os::DirectDraw::create();
  ~Ours() { dd->release(); }
  std::unique_ptr<Canvas> canvas(int32_t w, int32_t h, const os::DDPixelFormat& f) {
    os::DDSurfaceDesc d{};
    d.flags = os::DDSD_CAPS | os::DDSD_WIDTH | os::DDSD_HEIGHT | os::DDSD_PIXELFORMAT;
    d.width = static_cast<uint32_t>(w);
    d.height = static_cast<uint32_t>(h);
    d.caps = os::DDSCAPS_OFFSCREENPLAIN;
    d.pixelFormat = f;
    os::Surface* s = nullptr;
    dd->createSurface(d, &s);
    return std::make_unique<Canvas>(nullptr, s, 0);
  }
  std::unique_ptr<Canvas> sprite(int32_t w, int32_t h, const os::DDPixelFormat& f) {
    auto c = canvas(w, h, f);
    c->lock();
    for (int32_t y = 0; y < h; ++y)
      for (int32_t x = 0; x < w; ++x) c->writePixelFast(x, y, sprite_argb(x, y, w, h));
    c->unlock();
    c->setMask(kKeyArgb);
    return c;
  }
};

void BM_OursFill(benchmark::State& state, Size size, Depth depth) {
  Ours o;
  auto dst = o.canvas(640, 480, depth.ours);
  dst->setColor(0x123456);
  for (auto _ : state) {
    dst->rect(0, 0, size.w, size.h, true);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * size.w * size.h * (depth.bits / 8));
}

void BM_OursBlit(benchmark::State& state, Size size, Depth depth, bool keyed) {
  Ours o;
  auto dst = o.canvas(640, 480, depth.ours);
  auto src = o.sprite(size.w, size.h, depth.ours);
  for (auto _ : state) {
    dst->blit(0, 0, *src, 0, 0, size.w, size.h, !keyed);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * size.w * size.h * (depth.bits / 8));
}

// ---- SDL2 ------------------------------------------------------------------------------------

struct Sdl {
  Sdl() { SDL_Init(0); }
  ~Sdl() {
    for (SDL_Surface* s : surfaces) SDL_FreeSurface(s);
  }
  SDL_Surface* surface(int32_t w, int32_t h, uint32_t format) {
    SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, w, h, SDL_BITSPERPIXEL(format), format);
    surfaces.push_back(s);
    return s;
  }
  SDL_Surface* sprite(int32_t w, int32_t h, uint32_t format) {
    SDL_Surface* s = surface(w, h, format);
    for (int32_t y = 0; y < h; ++y) {
      auto* row = static_cast<uint8_t*>(s->pixels) + y * s->pitch;
      for (int32_t x = 0; x < w; ++x) {
        const uint32_t argb = sprite_argb(x, y, w, h);
        const uint32_t v = SDL_MapRGB(s->format, argb >> 16 & 0xFF, argb >> 8 & 0xFF, argb & 0xFF);
        std::memcpy(row + x * s->format->BytesPerPixel, &v, s->format->BytesPerPixel);
      }
    }
    return s;
  }
  std::vector<SDL_Surface*> surfaces;
};

void BM_SdlFill(benchmark::State& state, Size size, Depth depth) {
  Sdl sdl;
  SDL_Surface* dst = sdl.surface(640, 480, depth.sdl);
  const uint32_t colour = SDL_MapRGB(dst->format, 0x12, 0x34, 0x56);
  SDL_Rect r{0, 0, size.w, size.h};
  for (auto _ : state) {
    SDL_FillRect(dst, &r, colour);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * size.w * size.h * (depth.bits / 8));
}

void BM_SdlBlit(benchmark::State& state, Size size, Depth depth, bool keyed) {
  Sdl sdl;
  SDL_Surface* dst = sdl.surface(640, 480, depth.sdl);
  SDL_Surface* src = sdl.sprite(size.w, size.h, depth.sdl);
  SDL_SetSurfaceBlendMode(src, SDL_BLENDMODE_NONE);
  if (keyed) SDL_SetColorKey(src, SDL_TRUE, SDL_MapRGB(src->format, 0xFF, 0x00, 0xFF));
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
    {"short", 100, 100, 116, 108},     {"diagonal", 0, 0, 479, 479},
    {"horizontal", 0, 240, 639, 240},  {"vertical", 320, 0, 320, 479},
    {"clipped", -2000, -1000, 2000, 1400},
};

void BM_OursLine(benchmark::State& state, LineCase c, Depth depth) {
  Ours o;
  auto dst = o.canvas(640, 480, depth.ours);
  dst->setColor(0xFFFFFF);
  for (auto _ : state) {
    dst->line(c.x1, c.y1, c.x2, c.y2);
    benchmark::ClobberMemory();
  }
}

void BM_SdlLine(benchmark::State& state, LineCase c, Depth depth) {
  Sdl sdl;
  SDL_Renderer* r = SDL_CreateSoftwareRenderer(sdl.surface(640, 480, depth.sdl));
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
  explicit PixelBuffer(int32_t bpp) : bytes(static_cast<size_t>(kPixels) * bpp), bpp(bpp) {
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 37);
  }
  std::vector<uint8_t> bytes;
  int32_t bpp;
};

enum class Way { Generated, Plain, Sdl };

inline void store(uint8_t* p, uint32_t v, int32_t bpp) {
  if (bpp == 4) {
    std::memcpy(p, &v, 4);
  } else {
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
  PixelBuffer buf(depth.bits / 8);
  for (auto _ : state) {
    uint8_t* p = buf.bytes.data();
    uint32_t argb = 0x00102030;
    for (int32_t i = 0; i < kPixels; ++i, p += buf.bpp, argb += 0x00010307) {
      if (way == Way::Generated) {
        f.write(p, argb);
      } else {
        const uint32_t v = way == Way::Plain
                               ? f.fromArgb(argb)
                               : SDL_MapRGB(sdlFormat, argb >> 16 & 0xFF, argb >> 8 & 0xFF, argb & 0xFF);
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
  PixelBuffer buf(depth.bits / 8);
  for (auto _ : state) {
    const uint8_t* p = buf.bytes.data();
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
          sum += 0xFF000000u | r << 16 | g << 8 | b;
        }
      }
    }
    benchmark::DoNotOptimize(sum);
  }
  SDL_FreeFormat(sdlFormat);
  state.SetItemsProcessed(state.iterations() * kPixels);
}

// ---- the commands, through their entry points --------------------------------------------------

// A 640 x 480 window opened as a program opens it, and the commands' registered addresses.
struct Commands {
  static std::map<std::string, uint32_t>& table() {
    static std::map<std::string, uint32_t> t;
    return t;
  }
  static void collect(const char* signature, uint32_t address) { table()[signature] = address; }
  static Commands& get() {
    static Commands c;
    return c;
  }
  Commands() {
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    runtime = PlatformRuntime::create(nullptr, "", nullptr);
    runtimePlatform = runtime;
    graphics_create();
    graphics_link(Registrar(collect));
    Graphics(640, 480, 0, 2);
  }
  template <typename F>
  static F entry(const char* signature) {
    return reinterpret_cast<F>(static_cast<uintptr_t>(table().at(signature)));
  }
  PlatformRuntime* runtime;
};

constexpr int32_t kPoints = 1000;
constexpr int32_t kRects = 100;

// A scatter of points over 640 x 480.
int32_t point_x(int32_t i) { return (i * 263) % 640; }
int32_t point_y(int32_t i) { return (i * 151) % 480; }

SDL_Surface* sdl_screen() {
  static SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, 640, 480, 32, SDL_PIXELFORMAT_RGB888);
  return s;
}

void BM_CmdPlot(benchmark::State& state, bool ours) {
  Commands::get();
  auto plot = Commands::entry<void (*)(int32_t, int32_t)>("Plot%x%y");
  SDL_Surface* s = sdl_screen();
  const uint32_t colour = SDL_MapRGB(s->format, 200, 100, 50);
  for (auto _ : state)
    for (int32_t i = 0; i < kPoints; ++i) {
      if (ours) {
        plot(point_x(i), point_y(i));
      } else {
        SDL_Rect r{point_x(i), point_y(i), 1, 1};
        SDL_FillRect(s, &r, colour);
      }
    }
  state.SetItemsProcessed(state.iterations() * kPoints);
}

void BM_CmdWritePixelFast(benchmark::State& state, bool ours) {
  Commands::get();
  auto lock = Commands::entry<void (*)(int32_t)>("LockBuffer%buffer=0");
  auto unlock = Commands::entry<void (*)(int32_t)>("UnlockBuffer%buffer=0");
  auto write = Commands::entry<void (*)(int32_t, int32_t, int32_t, int32_t)>("WritePixelFast%x%y%argb%buffer=0");
  SDL_Surface* s = sdl_screen();
  for (auto _ : state) {
    if (ours) {
      lock(0);
      for (int32_t i = 0; i < kPoints; ++i) write(point_x(i), point_y(i), static_cast<int32_t>(0xFF000000u | i), 0);
      unlock(0);
    } else {
      SDL_LockSurface(s);
      for (int32_t i = 0; i < kPoints; ++i) {
        const uint32_t argb = 0xFF000000u | static_cast<uint32_t>(i);
        auto* p = static_cast<uint8_t*>(s->pixels) + point_y(i) * s->pitch + point_x(i) * 4;
        const uint32_t v = SDL_MapRGB(s->format, (argb >> 16) & 0xFF, (argb >> 8) & 0xFF, argb & 0xFF);
        std::memcpy(p, &v, 4);
      }
      SDL_UnlockSurface(s);
    }
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kPoints);
}

void BM_CmdRect(benchmark::State& state, bool ours) {
  Commands::get();
  auto rect = Commands::entry<void (*)(int32_t, int32_t, int32_t, int32_t, int32_t)>("Rect%x%y%width%height%solid=1");
  SDL_Surface* s = sdl_screen();
  const uint32_t colour = SDL_MapRGB(s->format, 20, 200, 90);
  for (auto _ : state)
    for (int32_t i = 0; i < kRects; ++i) {
      const int32_t x = point_x(i) % 600, y = point_y(i) % 440;
      if (ours) {
        rect(x, y, 32, 32, 1);
      } else {
        SDL_Rect r{x, y, 32, 32};
        SDL_FillRect(s, &r, colour);
      }
    }
  state.SetItemsProcessed(state.iterations() * kRects);
}

void BM_CmdCls(benchmark::State& state, bool ours) {
  Commands::get();
  auto cls = Commands::entry<void (*)()>("Cls");
  SDL_Surface* s = sdl_screen();
  for (auto _ : state) {
    if (ours)
      cls();
    else
      SDL_FillRect(s, nullptr, 0);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * 640 * 480 * 4);
}

// ---- the ratio table -------------------------------------------------------------------------

void register_all() {
  using CommandBench = void (*)(benchmark::State&, bool);
  const std::pair<std::string, CommandBench> commands[] = {
      {"Plot", BM_CmdPlot}, {"WritePixelFast", BM_CmdWritePixelFast}, {"Rect", BM_CmdRect}, {"Cls", BM_CmdCls}};
  for (const auto& [name, fn] : commands) {
    const std::string row = "Command" + name + "/32bit/640x480";
    configure(benchmark::RegisterBenchmark((row + "/ours").c_str(), fn, true));
    configure(benchmark::RegisterBenchmark((row + "/sdl").c_str(), fn, false));
  }
  for (const Depth& d : kDepths) {
    for (const Size& s : kSizes) {
      const std::string size = std::to_string(s.w) + "x" + std::to_string(s.h);
      const std::string tag = "/" + std::to_string(d.bits) + "bit/" + size;
      configure(benchmark::RegisterBenchmark(("Fill" + tag + "/ours").c_str(), BM_OursFill, s, d));
      configure(benchmark::RegisterBenchmark(("Fill" + tag + "/sdl").c_str(), BM_SdlFill, s, d));
      configure(benchmark::RegisterBenchmark(("Blit" + tag + "/ours").c_str(), BM_OursBlit, s, d, false));
      configure(benchmark::RegisterBenchmark(("Blit" + tag + "/sdl").c_str(), BM_SdlBlit, s, d, false));
      configure(benchmark::RegisterBenchmark(("KeyedBlit" + tag + "/ours").c_str(), BM_OursBlit, s, d, true));
      configure(benchmark::RegisterBenchmark(("KeyedBlit" + tag + "/sdl").c_str(), BM_SdlBlit, s, d, true));
    }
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
      configure(benchmark::RegisterBenchmark((name + tag + "/generated").c_str(), fn, d, Way::Generated));
      configure(benchmark::RegisterBenchmark((name + tag + "/plain").c_str(), fn, d, Way::Plain));
      configure(benchmark::RegisterBenchmark((name + tag + "/sdl").c_str(), fn, d, Way::Sdl));
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  register_all();
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  if (runtimePlatform != nullptr) {
    graphics_destroy();
    PlatformRuntime::destroy(runtimePlatform);
  }
  SDL_Quit();
  return 0;
}
