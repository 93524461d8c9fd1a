// DrawImage (masked) and DrawBlock (solid) of 16 x 16 and 64 x 64 images, called through the
// command entry points as compiled code calls them, onto the start-up window's buffer; beside
// SDL2 blitting the same picture between surfaces of the same format. Ends with a table of our
// time over SDL2's.
#define SDL_MAIN_HANDLED
#include <SDL.h>
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "graphics/canvas.h"
#include "graphics/graphics_commands.h"
#include "graphics/image.h"
#include "graphics/image_commands.h"
#include "host/debugger.h"
#include "base/entry.h"
#include "base/modules.h"
#include "base/run_state.h"
#include "platform/platform_runtime.h"
#include "ratio_reporter.h"

namespace {

struct Size {
  int32_t w, h;
};
const Size kSizes[] = {{16, 16}, {64, 64}};

constexpr uint32_t kKey = 0xFF00FF;

// A ring on the mask colour, as sprites are drawn: about half the pixels are left out.
uint32_t ring_argb(int32_t x, int32_t y, int32_t w, int32_t h) {
  const int64_t dx = 2 * x + 1 - w, dy = 2 * y + 1 - h, r = dx * dx + dy * dy;
  const int64_t outer = int64_t{w} * w, inner = outer / 4;
  return r > outer || r < inner ? kKey : 0x306090u + static_cast<uint32_t>((x ^ y) & 0x1F);
}

// The graphics module as a run has it: a platform runtime and the start-up window.
struct Module {
  Module() {
    runtimePlatform = PlatformRuntime::create(nullptr, "", &debugger);
    graphics_create();
  }
  ~Module() {
    graphics_destroy();
    PlatformRuntime::destroy(runtimePlatform);
    runtimePlatform = nullptr;
  }
  DefaultDebugger debugger;
};


void BM_Ours(benchmark::State& state, Size size, bool masked) {
  using namespace image_commands;
  kvImage* image = Entry<CreateImage>::call(size.w, size.h, 1);
  Canvas& frame = *image->frames[0];
  frame.lock();
  for (int32_t y = 0; y < size.h; ++y)
    for (int32_t x = 0; x < size.w; ++x)
      frame.writePixelFast(x, y, ring_argb(x, y, size.w, size.h));
  frame.unlock();
  Entry<MaskImage>::call(image, 255, 0, 255);
  const auto draw = masked ? &Entry<DrawImage>::call : &Entry<DrawBlock>::call;
  for (auto _ : state) {
    draw(image, 8, 8, 0);
    benchmark::ClobberMemory();
  }
  Entry<FreeImage>::call(image);
  state.SetItemsProcessed(state.iterations() * size.w * size.h);
}

void BM_Sdl(benchmark::State& state, Size size, bool masked) {
  const Canvas& buffer = *gfx.currentBuffer;
  const PixelFormat& f = buffer.format;
  const uint32_t format = SDL_MasksToPixelFormatEnum(f.depth, f.redMask, f.greenMask, f.blueMask,
                                                     f.alphaMask);
  SDL_Surface* dst =
      SDL_CreateRGBSurfaceWithFormat(0, buffer.width(), buffer.height(), f.depth, format);
  SDL_Surface* src = SDL_CreateRGBSurfaceWithFormat(0, size.w, size.h, f.depth, format);
  const int32_t bytes = src->format->BytesPerPixel;
  for (int32_t y = 0; y < size.h; ++y)
    for (int32_t x = 0; x < size.w; ++x) {
      const uint32_t argb = ring_argb(x, y, size.w, size.h);
      const uint32_t v = SDL_MapRGB(src->format, argb >> 16 & 0xFF, argb >> 8 & 0xFF, argb & 0xFF);
      std::memcpy(static_cast<uint8_t*>(src->pixels) + y * src->pitch + x * bytes, &v, bytes);
    }
  SDL_SetSurfaceBlendMode(src, SDL_BLENDMODE_NONE);
  if (masked) SDL_SetColorKey(src, SDL_TRUE, SDL_MapRGB(src->format, 0xFF, 0x00, 0xFF));
  for (auto _ : state) {
    SDL_Rect d{8, 8, size.w, size.h};
    SDL_BlitSurface(src, nullptr, dst, &d);
    benchmark::ClobberMemory();
  }
  SDL_FreeSurface(src);
  SDL_FreeSurface(dst);
  state.SetItemsProcessed(state.iterations() * size.w * size.h);
}

void register_all() {
  for (const Size& s : kSizes) {
    const std::string size = "/" + std::to_string(s.w) + "x" + std::to_string(s.h);
    for (bool masked : {false, true}) {
      const std::string row = (masked ? "DrawImage/masked" : "DrawImage/solid") + size;
      configure(benchmark::RegisterBenchmark((row + "/ours").c_str(), BM_Ours, s, masked));
      configure(benchmark::RegisterBenchmark((row + "/sdl").c_str(), BM_Sdl, s, masked));
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  setenv("SDL_VIDEODRIVER", "offscreen", 0);  // no window is needed on screen
  setenv("SDL_AUDIODRIVER", "dummy", 0);
  register_all();
  benchmark::Initialize(&argc, argv);
  Module graphics;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
