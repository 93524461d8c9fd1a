// Plot, WritePixelFast, Rect and Cls through their command entry points, as compiled code reaches
// them, onto a 640 x 480 window's buffer; beside the same work on an SDL2 surface. Ends with a
// table of our time over SDL2's.
#define SDL_MAIN_HANDLED
#include <SDL.h>
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

#include "base/modules.h"
#include "base/run_state.h"
#include "graphics/graphics_commands.h"
#include "host/registry.h"
#include "platform/platform_runtime.h"
#include "ratio_reporter.h"

namespace {

// A 640 x 480 window opened as a program opens it, and the commands' registered addresses.
struct Commands {
  // Signature-to-address table filled by collect while graphics_link runs; a function-local
  // static, so it exists before the Commands constructor that fills it has finished.
  static std::map<std::string, uint32_t>& table() {
    static std::map<std::string, uint32_t> t;
    return t;
  }
  // A signature registered twice keeps the later address.
  static void collect(const char* signature, uint32_t address) { table()[signature] = address; }
  // One Commands for the process, built on the first call; each benchmark calls this before entry
  // so the window is open and the table filled.
  static Commands& get() {
    static Commands c;
    return c;
  }
  // The order matters: the offscreen driver is chosen only if SDL_VIDEODRIVER is unset, since
  // setenv does not overwrite; runtimePlatform is set before graphics_create; graphics_link fills
  // the table before any entry lookup; Graphics then opens the 640 x 480 window.
  Commands() {
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    install_device_calls();
    runtime = PlatformRuntime::create(nullptr, "", nullptr);
    runtimePlatform = runtime;
    graphics_create();
    graphics_link(Registrar(collect));
    Graphics(640, 480, 0, 2);
  }
  template <typename F>
  static F entry(const char* signature) {
    // at() throws if the signature was never registered; the stored 32-bit address is widened to a
    // pointer and cast to F, so F must match the command's parameters.
    return reinterpret_cast<F>(static_cast<uintptr_t>(table().at(signature)));
  }
  PlatformRuntime* runtime;
};

// Work per iteration: points for Plot and WritePixelFast, squares for Rect.
constexpr int32_t kPoints = 1000;
constexpr int32_t kRects = 100;

// A scatter of points over 640 x 480.
int32_t point_x(int32_t i) { return (i * 263) % 640; }
// For i in 0..999 both stay on screen: i = 3 gives x = 789 % 640 = 149, y = 453 % 480 = 453.
int32_t point_y(int32_t i) { return (i * 151) % 480; }

// One 32-bit surface, made on first use and shared by all SDL rows.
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
        // Plot takes its colour from the current buffer; the SDL side fills a 1 x 1 rectangle with
        // a fixed colour.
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
  auto write = Commands::entry<void (*)(int32_t, int32_t, int32_t, int32_t)>(
      "WritePixelFast%x%y%argb%buffer=0");
  SDL_Surface* s = sdl_screen();
  for (auto _ : state) {
    if (ours) {
      // One lock and unlock around the batch, as a program brackets its fast writes; each write
      // names buffer 0.
      lock(0);
      for (int32_t i = 0; i < kPoints; ++i)
        write(point_x(i), point_y(i), static_cast<int32_t>(0xFF000000u | i), 0);
      unlock(0);
    } else {
      SDL_LockSurface(s);
      for (int32_t i = 0; i < kPoints; ++i) {
        const uint32_t argb = 0xFF000000u | static_cast<uint32_t>(i);
        // Four bytes per pixel: for i = 3 the pixel is at 453 * pitch + 149 * 4.
        auto* p = static_cast<uint8_t*>(s->pixels) + point_y(i) * s->pitch + point_x(i) * 4;
        const uint32_t v =
            SDL_MapRGB(s->format, (argb >> 16) & 0xFF, (argb >> 8) & 0xFF, argb & 0xFF);
        std::memcpy(p, &v, 4);
      }
      SDL_UnlockSurface(s);
    }
    // Keeps the pixel stores from being dropped as unused.
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kPoints);
}

void BM_CmdRect(benchmark::State& state, bool ours) {
  Commands::get();
  auto rect = Commands::entry<void (*)(int32_t, int32_t, int32_t, int32_t, int32_t)>(
      "Rect%x%y%width%height%solid=1");
  SDL_Surface* s = sdl_screen();
  const uint32_t colour = SDL_MapRGB(s->format, 20, 200, 90);
  for (auto _ : state)
    for (int32_t i = 0; i < kRects; ++i) {
      // The modulos keep each 32 x 32 square inside the screen: x ≤ 599 ends by 631, y ≤ 439 ends
      // by 471, so neither side clips.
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
  // Counts 4 bytes for every pixel of the 640 x 480 screen per clear.
  state.SetBytesProcessed(state.iterations() * 640 * 480 * 4);
}

void register_all() {
  using CommandBench = void (*)(benchmark::State&, bool);
  const std::pair<std::string, CommandBench> commands[] = {{"Plot", BM_CmdPlot},
                                                           {"WritePixelFast", BM_CmdWritePixelFast},
                                                           {"Rect", BM_CmdRect},
                                                           {"Cls", BM_CmdCls}};
  for (const auto& [name, fn] : commands) {
    const std::string row = "Command" + name + "/32bit/640x480";
    // Both rows share a name up to the last part and run the same function; the flag picks our
    // command or SDL2.
    configure(benchmark::RegisterBenchmark((row + "/ours").c_str(), fn, true));
    configure(benchmark::RegisterBenchmark((row + "/sdl").c_str(), fn, false));
  }
}

}  // namespace

int main(int argc, char** argv) {
  register_all();
  run_with_ratios(&argc, argv);
  // Commands' constructor sets runtimePlatform, so teardown follows only once some benchmark has
  // built it.
  if (runtimePlatform != nullptr) {
    graphics_destroy();
    PlatformRuntime::destroy(runtimePlatform);
  }
  SDL_Quit();
  return 0;
}
