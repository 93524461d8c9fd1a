// DrawImage (masked) and DrawBlock (solid) of 16 x 16 and 64 x 64 images, called through the
// command entry points as compiled code calls them, at the program's precision, onto the
// start-up window's buffer; beside SDL2 blitting the same picture between surfaces of the same
// format. CreateImage, CopyImage and FreeImage of such images beside SDL2 making a surface,
// blitting into it and freeing it. Then a frame's transform of a 16 x 16 and a 256 x 256 sprite,
// bilinear and nearest: CopyImage, ScaleImage, ResizeImage, RotateImage or TFormImage,
// FreeImage; the scale and resize beside SDL2 stretching into a new surface, the turns beside
// the same sampler written plainly over SDL2 surfaces. Then LoadImage of a 4000 x 3000 PNG and
// JPEG (decoded into an image of the display's format), beside libpng and libjpeg decoding the
// same file to 32 bits into a new picture each time. Ends with a table of our time over the
// reference's.
#define SDL_MAIN_HANDLED
#include <SDL.h>
#include <benchmark/benchmark.h>
#include <png.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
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
#include "base/fpu.h"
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
    // The commands run at the precision a program runs with.
    fpu::set_control_word(fpu::kProgramWord);
  }
  ~Module() {
    graphics_destroy();
    PlatformRuntime::destroy(runtimePlatform);
    runtimePlatform = nullptr;
  }
  DefaultDebugger debugger;
};


// The SDL2 surface format of the current buffer's, which our images take.
uint32_t buffer_sdl_format() {
  const PixelFormat& f = gfx.currentBuffer->format;
  return SDL_MasksToPixelFormatEnum(f.depth, f.redMask, f.greenMask, f.blueMask, f.alphaMask);
}

SDL_Surface* sdl_surface(int32_t w, int32_t h) {
  const uint32_t format = buffer_sdl_format();
  return SDL_CreateRGBSurfaceWithFormat(0, w, h, SDL_BITSPERPIXEL(format), format);
}

// A w x h sprite image of the ring picture, handle 0, 0.
kvImage* ring_image(int32_t w, int32_t h) {
  kvImage* image = Entry<image_commands::CreateImage>::call(w, h, 1);
  Canvas& frame = *image->frames[0];
  frame.lock();
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) frame.writePixelFast(x, y, ring_argb(x, y, w, h));
  frame.unlock();
  return image;
}

SDL_Surface* ring_surface(int32_t w, int32_t h) {
  SDL_Surface* s = sdl_surface(w, h);
  const int32_t bytes = s->format->BytesPerPixel;
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) {
      const uint32_t argb = ring_argb(x, y, w, h);
      const uint32_t v = SDL_MapRGB(s->format, argb >> 16 & 0xFF, argb >> 8 & 0xFF, argb & 0xFF);
      std::memcpy(static_cast<uint8_t*>(s->pixels) + y * s->pitch + x * bytes, &v, bytes);
    }
  SDL_SetSurfaceBlendMode(s, SDL_BLENDMODE_NONE);
  return s;
}

void BM_Ours(benchmark::State& state, Size size, bool masked) {
  using namespace image_commands;
  kvImage* image = ring_image(size.w, size.h);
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
  SDL_Surface* dst = sdl_surface(gfx.currentBuffer->width(), gfx.currentBuffer->height());
  SDL_Surface* src = ring_surface(size.w, size.h);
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

// ---- making, copying and freeing images, beside SDL2 making, blitting and freeing surfaces

// Images and surfaces are made and freed in batches, the half that is not measured with the
// clock stopped.
constexpr int32_t kBatch = 64;
enum class Life { kCreate, kCopy, kFree };

// Each iteration makes a batch and frees it, timing the making or the freeing.
template <typename Make, typename Free>
void time_batches(benchmark::State& state, Life life, const Make& make, const Free& free) {
  for (auto _ : state) {
    if (life == Life::kFree) {
      state.PauseTiming();
      make();
      state.ResumeTiming();
      free();
    } else {
      make();
      state.PauseTiming();
      free();
      state.ResumeTiming();
    }
    benchmark::ClobberMemory();
  }
}

void BM_LifeOurs(benchmark::State& state, Size size, Life life) {
  using namespace image_commands;
  kvImage* sprite = ring_image(size.w, size.h);
  kvImage* made[kBatch];
  const auto make = [&] {
    for (kvImage*& image : made)
      image = life == Life::kCopy ? Entry<CopyImage>::call(sprite)
                                  : Entry<CreateImage>::call(size.w, size.h, 1);
  };
  const auto free = [&] {
    for (kvImage* image : made) Entry<FreeImage>::call(image);
  };
  time_batches(state, life, make, free);
  Entry<FreeImage>::call(sprite);
  state.SetItemsProcessed(state.iterations() * kBatch);
}

void BM_LifeSdl(benchmark::State& state, Size size, Life life) {
  SDL_Surface* sprite = ring_surface(size.w, size.h);
  SDL_Surface* made[kBatch];
  const auto make = [&] {
    for (SDL_Surface*& s : made) {
      s = sdl_surface(size.w, size.h);
      if (life == Life::kCopy) SDL_BlitSurface(sprite, nullptr, s, nullptr);
    }
  };
  const auto free = [&] {
    for (SDL_Surface* s : made) SDL_FreeSurface(s);
  };
  time_batches(state, life, make, free);
  SDL_FreeSurface(sprite);
  state.SetItemsProcessed(state.iterations() * kBatch);
}

// ---- a sprite's transform in a frame: CopyImage, the transform, FreeImage

enum class Transform { kScale, kResize, kRotate, kTForm };

struct TransformCase {
  Transform kind;
  int32_t size;   // of the square sprite
  bool bilinear;  // TFormFilter
};

// The new size that ScaleImage 1.5, 2 and ResizeImage 1.5 w, 1.25 h make.
Size scaled_size(const TransformCase& c) {
  return c.kind == Transform::kScale ? Size{c.size * 3 / 2, c.size * 2}
                                     : Size{c.size * 3 / 2, c.size * 5 / 4};
}

void BM_TransformOurs(benchmark::State& state, TransformCase c) {
  using namespace image_commands;
  kvImage* sprite = ring_image(c.size, c.size);
  Entry<TFormFilter>::call(c.bilinear ? 1 : 0);
  const Size to = scaled_size(c);
  float angle = 0;
  for (auto _ : state) {
    kvImage* image = Entry<CopyImage>::call(sprite);
    switch (c.kind) {
      case Transform::kScale: Entry<ScaleImage>::call(image, 1.5f, 2.0f); break;
      case Transform::kResize:
        Entry<ResizeImage>::call(image, static_cast<float>(to.w), static_cast<float>(to.h));
        break;
      case Transform::kRotate: Entry<RotateImage>::call(image, angle += 7.0f); break;
      case Transform::kTForm: Entry<TFormImage>::call(image, 1.0f, 0.3f, -0.2f, 1.1f); break;
    }
    Entry<FreeImage>::call(image);
    benchmark::ClobberMemory();
  }
  Entry<TFormFilter>::call(1);
  Entry<FreeImage>::call(sprite);
  state.SetItemsProcessed(state.iterations() * c.size * c.size);
}

// SDL2 stretching a copy of the sprite into a new surface, nearest-neighbour.
void BM_TransformSdl(benchmark::State& state, TransformCase c) {
  SDL_Surface* sprite = ring_surface(c.size, c.size);
  const Size to = scaled_size(c);
  for (auto _ : state) {
    SDL_Surface* copy = sdl_surface(c.size, c.size);
    SDL_BlitSurface(sprite, nullptr, copy, nullptr);
    SDL_Surface* scaled = sdl_surface(to.w, to.h);
    SDL_SetSurfaceBlendMode(copy, SDL_BLENDMODE_NONE);
    SDL_BlitScaled(copy, nullptr, scaled, nullptr);
    SDL_FreeSurface(copy);
    SDL_FreeSurface(scaled);
    benchmark::ClobberMemory();
  }
  SDL_FreeSurface(sprite);
  state.SetItemsProcessed(state.iterations() * c.size * c.size);
}

// The transform as one writes it plainly over SDL2 surfaces of 32 bits: the inverse matrix, the
// bounding box, and for each new pixel its centre mapped back and sampled, nearest or bilinear,
// with the mask colour (black) outside the source; the copy made and freed as above.
uint32_t plain_read(const SDL_Surface* s, int32_t x, int32_t y) {
  if (x < 0 || y < 0 || x >= s->w || y >= s->h) return 0;
  return *reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(s->pixels) + y * s->pitch +
                                            x * 4);
}

uint32_t plain_bilinear(const SDL_Surface* s, float x, float y) {
  const float xs = x - 0.5f, ys = y - 0.5f;
  const float fx = std::floor(xs), fy = std::floor(ys);
  const int32_t ix = static_cast<int32_t>(fx), iy = static_cast<int32_t>(fy);
  const float tx = xs - fx, ty = ys - fy;
  const uint32_t c00 = plain_read(s, ix, iy), c10 = plain_read(s, ix + 1, iy);
  const uint32_t c01 = plain_read(s, ix, iy + 1), c11 = plain_read(s, ix + 1, iy + 1);
  uint32_t out = 0;
  for (int32_t shift = 16; shift >= 0; shift -= 8) {
    const auto ch = [shift](uint32_t c) { return static_cast<float>((c >> shift) & 0xFF); };
    const float v = ch(c00) * (1 - tx) * (1 - ty) + ch(c10) * tx * (1 - ty) +
                    ch(c01) * (1 - tx) * ty + ch(c11) * tx * ty + 0.5f;
    out |= static_cast<uint32_t>(v) << shift;
  }
  return out;
}

SDL_Surface* plain_transform(const SDL_Surface* s, float a, float b, float c, float d,
                             bool bilinear) {
  const float i = 1.0f / (a * d - b * c);
  const float n0 = i * d, n1 = -(i * c), n2 = -(i * b), n3 = i * a;
  const float xs[4] = {0, a * s->w, a * s->w + c * s->h, c * s->h};
  const float ys[4] = {0, b * s->w, b * s->w + d * s->h, d * s->h};
  const int32_t minX = static_cast<int32_t>(std::floor(*std::min_element(xs, xs + 4)));
  const int32_t maxX = static_cast<int32_t>(std::ceil(*std::max_element(xs, xs + 4)));
  const int32_t minY = static_cast<int32_t>(std::floor(*std::min_element(ys, ys + 4)));
  const int32_t maxY = static_cast<int32_t>(std::ceil(*std::max_element(ys, ys + 4)));
  SDL_Surface* out = sdl_surface(maxX - minX, maxY - minY);
  for (int32_t y = 0; y < out->h; ++y) {
    auto* row = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(out->pixels) + y * out->pitch);
    const float py = static_cast<float>(minY + y) + 0.5f;
    for (int32_t x = 0; x < out->w; ++x) {
      const float px = static_cast<float>(minX + x) + 0.5f;
      const float sx = n0 * px + n1 * py, sy = n2 * px + n3 * py;
      row[x] = bilinear ? plain_bilinear(s, sx, sy)
                        : plain_read(s, static_cast<int32_t>(std::floor(sx)),
                                     static_cast<int32_t>(std::floor(sy)));
    }
  }
  return out;
}

void BM_TransformPlain(benchmark::State& state, TransformCase c) {
  SDL_Surface* sprite = ring_surface(c.size, c.size);
  float angle = 0;
  for (auto _ : state) {
    SDL_Surface* copy = sdl_surface(c.size, c.size);
    SDL_BlitSurface(sprite, nullptr, copy, nullptr);
    float m[4] = {1.0f, 0.3f, -0.2f, 1.1f};
    if (c.kind == Transform::kRotate) {
      const float t = -((angle += 7.0f) * 0.017453292f);
      m[0] = m[3] = std::cos(t);
      m[1] = -std::sin(t);
      m[2] = std::sin(t);
    }
    SDL_Surface* turned = plain_transform(copy, m[0], m[1], m[2], m[3], c.bilinear);
    SDL_FreeSurface(copy);
    SDL_FreeSurface(turned);
    benchmark::ClobberMemory();
  }
  SDL_FreeSurface(sprite);
  state.SetItemsProcessed(state.iterations() * c.size * c.size);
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
  for (const Size& s : kSizes) {
    const std::string size = "/" + std::to_string(s.w) + "x" + std::to_string(s.h);
    for (const auto& [name, life] :
         {std::pair{"CreateImage", Life::kCreate}, std::pair{"CopyImage", Life::kCopy},
          std::pair{"FreeImage", Life::kFree}}) {
      const std::string row = name + size;
      configure(benchmark::RegisterBenchmark((row + "/ours").c_str(), BM_LifeOurs, s, life));
      configure(benchmark::RegisterBenchmark((row + "/sdl").c_str(), BM_LifeSdl, s, life));
    }
  }
  const struct {
    const char* name;
    Transform kind;
  } transforms[] = {{"scale", Transform::kScale},
                    {"resize", Transform::kResize},
                    {"rotate", Transform::kRotate},
                    {"tform", Transform::kTForm}};
  for (bool bilinear : {true, false})
    for (int32_t size : {16, 256})
      for (const auto& [name, kind] : transforms) {
        const TransformCase c{kind, size, bilinear};
        const std::string row = std::string("TransformImage/") + name +
                                (bilinear ? "" : "-nearest") + "/" + std::to_string(size) + "x" +
                                std::to_string(size);
        configure(benchmark::RegisterBenchmark((row + "/ours").c_str(), BM_TransformOurs, c));
        const bool stretch = kind == Transform::kScale || kind == Transform::kResize;
        configure(
            stretch ? benchmark::RegisterBenchmark((row + "/sdl").c_str(), BM_TransformSdl, c)
                    : benchmark::RegisterBenchmark((row + "/plain").c_str(), BM_TransformPlain, c));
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
