// Line and Text as compiled code reaches them: through their entry points onto the current
// buffer of a 640 x 480 window device, at 32 and 16 bits per pixel; the lines also beside SDL2's
// software renderer drawing them on a surface of the same size and format, with a table of our
// time over SDL2's. Lines are the short,
// diagonal and clipped ones of a game's screens; texts a score line, the same centred, and a
// long line of which only the part inside the viewport is drawn.
#define SDL_MAIN_HANDLED
#include <SDL.h>
#include <benchmark/benchmark.h>

#include <string>

#include "core/kv_str.h"
#include "graphics/canvas.h"
#include "graphics/draw_commands.h"
#include "graphics/graphics_commands.h"
#include "graphics/graphics_device.h"
#include "base/entry.h"
#include "base/modules.h"
#include "os/ddraw/ddraw_surface.h"
#include "ratio_reporter.h"

namespace {

// The module state over a window device of its own, as graphics_create leaves it.
struct WindowState {
  explicit WindowState(const os::DDPixelFormat& format) {
    os::DirectDraw* dd = os::DirectDraw::create();
    (void)dd->setDisplayFormat(format);  // the formats measured are valid ones
    os::DDSurfaceDesc d{};
    d.flags = os::DDSD_CAPS | os::DDSD_WIDTH | os::DDSD_HEIGHT;
    d.width = 640;
    d.height = 480;
    d.caps = os::DDSCAPS_OFFSCREENPLAIN;
    os::Surface* s = nullptr;
    (void)dd->createSurface(d, &s);  // a plain 640x480 surface is always made
    s->addRef();                     // front and back over one surface
    device = new GraphicsDevice(nullptr, dd, s, s);
    gfx.currentBuffer = device->frontCanvas();
    gfx.currentFont = device->defaultFont();
    gfx.currentBuffer->setColor(0xFFFFFFFF);
    basic_create();
  }
  ~WindowState() {
    basic_destroy();
    delete device;
    gfx = {};
  }
  // Line and Text reach only the current buffer and font, not the module's device.
  GraphicsDevice* device;
};

const os::DDPixelFormat& format_of(int64_t bits) {
  static const os::DDPixelFormat xrgb = os::pixel_format_xrgb8888();
  static const os::DDPixelFormat rgb565 = os::pixel_format_rgb565();
  return bits == 16 ? rgb565 : xrgb;
}

struct LineCase {
  const char* name;
  int32_t x1, y1, x2, y2;
};
const LineCase kLines[] = {
    {"short", 100, 100, 116, 108},    {"diagonal", 0, 0, 479, 479},
    {"horizontal", 0, 240, 639, 240}, {"clipped", -2000, -1000, 2000, 1400},
    {"outside", -100, -50, -10, 400},
};

void BM_Line(benchmark::State& state, LineCase c) {
  const WindowState window(format_of(state.range(0)));
  for (auto _ : state) Entry<Line>::call(c.x1, c.y1, c.x2, c.y2);
  state.SetItemsProcessed(state.iterations());
}

void BM_SdlLine(benchmark::State& state, LineCase c) {
  SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(
      0, 640, 480, 32, state.range(0) == 16 ? SDL_PIXELFORMAT_RGB565 : SDL_PIXELFORMAT_RGB888);
  SDL_Renderer* r = SDL_CreateSoftwareRenderer(s);
  SDL_SetRenderDrawColor(r, 255, 255, 255, 255);
  for (auto _ : state) SDL_RenderDrawLine(r, c.x1, c.y1, c.x2, c.y2);
  state.SetItemsProcessed(state.iterations());
  SDL_DestroyRenderer(r);
  SDL_FreeSurface(s);
}

struct TextCase {
  const char* name;
  std::string text;
  int32_t x, centre;
};
const TextCase kTexts[] = {
    {"score", "SCORE 0012345", 10, 0},
    {"centred", "SCORE 0012345", 320, 1},
    {"long_clipped", std::string(400, 'W'), -1500, 0},
};

// The text arrives as a new string cell each time, as a program's literal does.
void BM_Text(benchmark::State& state, TextCase c) {
  const WindowState window(format_of(state.range(0)));
  for (auto _ : state) Entry<Text>::call(c.x, 200, _kvStrConst(c.text.c_str()), c.centre, 0);
  state.SetItemsProcessed(state.iterations());
}

[[maybe_unused]] const bool registered = [] {
  for (int32_t bits : {32, 16}) {
    const std::string tag = "/" + std::to_string(bits) + "bit";
    for (const LineCase& c : kLines) {
      const std::string row = std::string("CommandLine/") + c.name + tag;
      configure(benchmark::RegisterBenchmark((row + "/ours").c_str(), BM_Line, c)->Arg(bits));
      configure(benchmark::RegisterBenchmark((row + "/sdl").c_str(), BM_SdlLine, c)->Arg(bits));
    }
    for (const TextCase& c : kTexts)
      configure(
          benchmark::RegisterBenchmark((std::string("Text/") + c.name + tag).c_str(), BM_Text, c)
              ->Arg(bits));
  }
  return true;
}();

}  // namespace

int main(int argc, char** argv) {
  run_with_ratios(&argc, argv);
  return 0;
}
