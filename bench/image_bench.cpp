// DrawImage (masked) and DrawBlock (solid) of 16 x 16 and 64 x 64 images, called through the
// command entry points as compiled code calls them, onto the start-up window's buffer; beside
// SDL2 blitting the same picture between surfaces of the same format. Then a frame's transform
// of a 16 x 16 sprite: CopyImage, ScaleImage, ResizeImage, RotateImage or TFormImage, FreeImage;
// the scale and resize beside SDL2 stretching into a new surface. Then LoadImage of a
// 4000 x 3000 PNG and JPEG (decoded into an image of the display's format), beside libpng and
// libjpeg decoding the same file to 32 bits into a new picture each time. Ends with a table of
// our time over SDL2's or the library's.
#define SDL_MAIN_HANDLED
#include <SDL.h>
#include <benchmark/benchmark.h>
#include <png.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>
// clang-format off
#include <jpeglib.h>
// clang-format on

#include "graphics/canvas.h"
#include "graphics/graphics_commands.h"
#include "host/registry.h"
#include "graphics/image.h"
#include "graphics/image_commands.h"
#include "core/kv_str.h"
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
    install_device_calls();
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
  const uint32_t format =
      SDL_MasksToPixelFormatEnum(f.depth, f.redMask, f.greenMask, f.blueMask, f.alphaMask);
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

enum class Transform { kScale, kResize, kRotate, kTForm };

void BM_TransformOurs(benchmark::State& state, Transform kind) {
  using namespace image_commands;
  kvImage* sprite = Entry<CreateImage>::call(16, 16, 1);
  Canvas& frame = *sprite->frames[0];
  frame.lock();
  for (int32_t y = 0; y < 16; ++y)
    for (int32_t x = 0; x < 16; ++x) frame.writePixelFast(x, y, ring_argb(x, y, 16, 16));
  frame.unlock();
  float angle = 0;
  for (auto _ : state) {
    kvImage* image = Entry<CopyImage>::call(sprite);
    switch (kind) {
      case Transform::kScale: Entry<ScaleImage>::call(image, 1.5f, 2.0f); break;
      case Transform::kResize: Entry<ResizeImage>::call(image, 24.0f, 20.0f); break;
      case Transform::kRotate: Entry<RotateImage>::call(image, angle += 7.0f); break;
      case Transform::kTForm: Entry<TFormImage>::call(image, 1.0f, 0.3f, -0.2f, 1.1f); break;
    }
    Entry<FreeImage>::call(image);
    benchmark::ClobberMemory();
  }
  Entry<FreeImage>::call(sprite);
}

void BM_TransformSdl(benchmark::State& state, Transform kind) {
  const PixelFormat& f = gfx.currentBuffer->format;
  const uint32_t format =
      SDL_MasksToPixelFormatEnum(f.depth, f.redMask, f.greenMask, f.blueMask, f.alphaMask);
  SDL_Surface* sprite = SDL_CreateRGBSurfaceWithFormat(0, 16, 16, f.depth, format);
  SDL_SetSurfaceBlendMode(sprite, SDL_BLENDMODE_NONE);
  // As ScaleImage 1.5, 2 and ResizeImage make.
  const int32_t w = 24, h = kind == Transform::kScale ? 32 : 20;
  for (auto _ : state) {
    SDL_Surface* copy = SDL_CreateRGBSurfaceWithFormat(0, 16, 16, f.depth, format);
    SDL_BlitSurface(sprite, nullptr, copy, nullptr);
    SDL_Surface* scaled = SDL_CreateRGBSurfaceWithFormat(0, w, h, f.depth, format);
    SDL_SetSurfaceBlendMode(copy, SDL_BLENDMODE_NONE);
    SDL_BlitScaled(copy, nullptr, scaled, nullptr);
    SDL_FreeSurface(copy);
    SDL_FreeSurface(scaled);
    benchmark::ClobberMemory();
  }
  SDL_FreeSurface(sprite);
}

// The picture the load rows decode: smooth gradients with some detail, as a photograph or a
// painted background has.
constexpr int32_t kLoadWidth = 4000, kLoadHeight = 3000;
std::vector<uint8_t> load_picture_rgb() {
  std::vector<uint8_t> rgb(static_cast<size_t>(kLoadWidth) * kLoadHeight * 3);
  for (int32_t y = 0; y < kLoadHeight; ++y)
    for (int32_t x = 0; x < kLoadWidth; ++x) {
      uint8_t* p = &rgb[(static_cast<size_t>(y) * kLoadWidth + x) * 3];
      p[0] = static_cast<uint8_t>(x * 255 / kLoadWidth);
      p[1] = static_cast<uint8_t>(y * 255 / kLoadHeight);
      p[2] = static_cast<uint8_t>(((x / 7) ^ (y / 5)) & 0x3F) + 96;
    }
  return rgb;
}

std::string load_file(const char* extension) {
  return "/tmp/korvo-bench-load-" + std::to_string(getpid()) + extension;
}

void write_png(const std::string& path, const std::vector<uint8_t>& rgb) {
  FILE* f = std::fopen(path.c_str(), "wb");
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  png_init_io(png, f);
  png_set_IHDR(png, info, kLoadWidth, kLoadHeight, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (int32_t y = 0; y < kLoadHeight; ++y)
    png_write_row(png, &rgb[static_cast<size_t>(y) * kLoadWidth * 3]);
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  std::fclose(f);
}

void write_jpeg(const std::string& path, const std::vector<uint8_t>& rgb) {
  FILE* f = std::fopen(path.c_str(), "wb");
  jpeg_compress_struct c;
  jpeg_error_mgr err;
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  jpeg_stdio_dest(&c, f);
  c.image_width = kLoadWidth;
  c.image_height = kLoadHeight;
  c.input_components = 3;
  c.in_color_space = JCS_RGB;
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, 90, TRUE);
  jpeg_start_compress(&c, TRUE);
  while (c.next_scanline < c.image_height) {
    JSAMPROW row =
        const_cast<uint8_t*>(&rgb[static_cast<size_t>(c.next_scanline) * kLoadWidth * 3]);
    jpeg_write_scanlines(&c, &row, 1);
  }
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  std::fclose(f);
}

void BM_LoadOurs(benchmark::State& state, std::string path) {
  using namespace image_commands;
  for (auto _ : state) {
    kvImage* image = Entry<LoadImage>::call(new kvStr(std::string_view(path)));
    if (image == nullptr) {
      state.SkipWithError("LoadImage gave 0");
      break;
    }
    Entry<FreeImage>::call(image);
  }
}

// The picture a load gives is new each time: the library sides decode into a buffer newly
// allocated (and not cleared) on every iteration, as a loader of their own must.
constexpr size_t kLoadBytes = static_cast<size_t>(kLoadWidth) * kLoadHeight * 4;

// libpng reading the file to 32-bit BGRA rows, as a decoder of its own would.
void BM_LoadPng(benchmark::State& state, std::string path) {
  std::vector<png_bytep> rows(kLoadHeight);
  for (auto _ : state) {
    const std::unique_ptr<uint8_t[]> pixels(new uint8_t[kLoadBytes]);
    for (int32_t y = 0; y < kLoadHeight; ++y)
      rows[y] = &pixels[static_cast<size_t>(y) * kLoadWidth * 4];
    FILE* f = std::fopen(path.c_str(), "rb");
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_init_io(png, f);
    png_read_info(png, info);
    png_set_bgr(png);
    png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
    png_read_update_info(png, info);
    png_read_image(png, rows.data());
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(f);
    benchmark::ClobberMemory();
  }
}

// libjpeg with the fast integer IDCT and plain upsampling, to 32-bit BGRX rows.
void BM_LoadJpeg(benchmark::State& state, std::string path) {
  for (auto _ : state) {
    const std::unique_ptr<uint8_t[]> pixels(new uint8_t[kLoadBytes]);
    FILE* f = std::fopen(path.c_str(), "rb");
    jpeg_decompress_struct d;
    jpeg_error_mgr err;
    d.err = jpeg_std_error(&err);
    jpeg_create_decompress(&d);
    jpeg_stdio_src(&d, f);
    jpeg_read_header(&d, TRUE);
    d.dct_method = JDCT_IFAST;
    d.do_fancy_upsampling = FALSE;
    d.out_color_space = JCS_EXT_BGRX;
    jpeg_start_decompress(&d);
    while (d.output_scanline < d.output_height) {
      JSAMPROW row = &pixels[static_cast<size_t>(d.output_scanline) * kLoadWidth * 4];
      jpeg_read_scanlines(&d, &row, 1);
    }
    jpeg_finish_decompress(&d);
    jpeg_destroy_decompress(&d);
    std::fclose(f);
    benchmark::ClobberMemory();
  }
}

struct LoadFiles {
  LoadFiles() {
    const std::vector<uint8_t> rgb = load_picture_rgb();
    write_png(png, rgb);
    write_jpeg(jpeg, rgb);
  }
  ~LoadFiles() {
    std::remove(png.c_str());
    std::remove(jpeg.c_str());
  }
  std::string png = load_file(".png"), jpeg = load_file(".jpg");
};

void register_all(const LoadFiles& files) {
  for (const Size& s : kSizes) {
    const std::string size = "/" + std::to_string(s.w) + "x" + std::to_string(s.h);
    for (bool masked : {false, true}) {
      const std::string row = (masked ? "DrawImage/masked" : "DrawImage/solid") + size;
      configure(benchmark::RegisterBenchmark((row + "/ours").c_str(), BM_Ours, s, masked));
      configure(benchmark::RegisterBenchmark((row + "/sdl").c_str(), BM_Sdl, s, masked));
    }
  }
  const struct {
    const char* name;
    Transform kind;
  } transforms[] = {{"scale", Transform::kScale},
                    {"resize", Transform::kResize},
                    {"rotate", Transform::kRotate},
                    {"tform", Transform::kTForm}};
  for (const auto& [name, kind] : transforms) {
    const std::string row = std::string("TransformImage/") + name + "/16x16";
    configure(benchmark::RegisterBenchmark((row + "/ours").c_str(), BM_TransformOurs, kind));
    if (kind == Transform::kScale || kind == Transform::kResize)
      configure(benchmark::RegisterBenchmark((row + "/sdl").c_str(), BM_TransformSdl, kind));
  }
  const std::string load =
      "LoadImage/" + std::to_string(kLoadWidth) + "x" + std::to_string(kLoadHeight);
  using Direct = void (*)(benchmark::State&, std::string);
  const struct {
    const char* name;
    std::string path;
    Direct direct;
  } kinds[] = {{"png", files.png, BM_LoadPng}, {"jpeg", files.jpeg, BM_LoadJpeg}};
  for (const auto& [name, path, direct] : kinds) {
    const std::string row = load + "/" + name;
    for (auto* b : {benchmark::RegisterBenchmark((row + "/ours").c_str(), BM_LoadOurs, path),
                    benchmark::RegisterBenchmark((row + "/lib" + name).c_str(), direct, path)}) {
      b->Unit(benchmark::kMillisecond);
      configure(b);
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  setenv("SDL_VIDEODRIVER", "offscreen", 0);  // no window is needed on screen
  setenv("SDL_AUDIODRIVER", "dummy", 0);
  const LoadFiles files;
  register_all(files);
  benchmark::Initialize(&argc, argv);
  Module graphics;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
