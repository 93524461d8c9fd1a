#include "graphics/graphics_device.h"

#include <memory>

#include "graphics/canvas.h"
#include "graphics/font.h"
#include "graphics/movie.h"
#include "graphics/surface_loader.h"
#include "os/fonts/font_raster.h"
#include "platform/device_calls.h"
#include "platform/platform_runtime.h"

GraphicsDevice::GraphicsDevice(PlatformRuntime* runtime_, os::DirectDraw* directDraw_,
                               os::Surface* frontSurface, os::Surface* backSurface)
    : directDraw(directDraw_), directDraw1(directDraw), runtime(runtime_) {
  front = new Canvas(this, frontSurface, 0);
  back = new Canvas(this, backSurface, 0);
  front->cls();
  back->cls();
  // Text commands use the default font unchecked: without any face it is an empty font.
  font = fonts.add(std::make_unique<Font>(this, Font::Deferred{}));
  front->setFont(font);
  back->setFont(font);
}

GraphicsDevice::~GraphicsDevice() {
  movies.clear();
  // The default font is freed with the others here, before the canvases its atlas lives in.
  fonts.clear();
  font = nullptr;
  canvases.clear();
  for (const std::string& path : fontFiles) os::remove_font_file(path);
  fontFiles.clear();
  delete back;
  delete front;
  directDraw1.reset();
  (void)directDraw->restoreDisplayMode();  // ending: nothing more to do either way
  directDraw.reset();
}

void GraphicsDevice::backupSurfaces() {
  canvases.for_each([](Canvas& c) { c.backup(); });
  if (back->surface != front->surface) back->backup();
  front->backup();
}

void GraphicsDevice::restoreSurfaces() {
  (void)directDraw->restoreAllSurfaces();  // a chain that stays lost draws nothing
  front->restore();
  if (back->surface != front->surface) back->restore();
  canvases.for_each([](Canvas& c) { c.restore(); });
}

void GraphicsDevice::flip(bool vwait) { runtime->flip(vwait); }

void GraphicsDevice::vwait() {
  (void)directDraw->waitForVerticalBlank(os::DDWAITVB_BLOCKBEGIN);  // a failed wait returns at once
}

int32_t GraphicsDevice::scanLine() const {
  uint32_t line = 0;
  (void)directDraw->getScanLine(&line);  // 0 when no line can be read
  return static_cast<int32_t>(line);
}

int32_t GraphicsDevice::totalVidMem() const {
  os::DDCaps caps{};
  return directDraw->getCaps(&caps) == os::DD_OK ? static_cast<int32_t>(caps.vidMemTotal) : 0;
}

int32_t GraphicsDevice::availVidMem() const {
  os::DDCaps caps{};
  return directDraw->getCaps(&caps) == os::DD_OK ? static_cast<int32_t>(caps.vidMemFree) : 0;
}

int32_t GraphicsDevice::width() const { return front->width(); }
int32_t GraphicsDevice::height() const { return front->height(); }
int32_t GraphicsDevice::depth() const { return front->depth(); }

Canvas* GraphicsDevice::createCanvas(int32_t width, int32_t height, uint32_t flags) {
  os::Surface* surface = surface_create(width, height, flags, *this);
  if (surface == nullptr) return nullptr;
  Canvas* canvas = canvases.add(std::make_unique<Canvas>(this, surface, flags));
  // DirectDraw clears a new surface's memory: where opaque black is 0 the fill is done already.
  if (canvas->clsNative != 0)
    canvas->cls();
  else
    canvas->setModCount(canvas->modCount() + 1);  // counted as the fill would be
  return canvas;
}

Canvas* GraphicsDevice::loadCanvas(std::string_view fileName, uint32_t flags) {
  os::Surface* surface = surface_load(fileName, flags, *this);
  if (surface == nullptr) return nullptr;
  return canvases.add(std::make_unique<Canvas>(this, surface, flags));
}

Canvas* GraphicsDevice::verifyCanvas(Canvas* canvas) const {
  return canvas == front || canvas == back || canvases.contains(canvas) ? canvas : nullptr;
}

void GraphicsDevice::freeCanvas(Canvas* canvas) { canvases.take(canvas); }

Font* GraphicsDevice::verifyFont(Font* f) const { return fonts.find(f); }

void GraphicsDevice::freeFont(Font* f) {
  if (f == font) return;
  fonts.take(f);
}

Movie* GraphicsDevice::openMovie(std::string_view fileName) {
  // The frame canvas takes the display's format, so the stream decodes straight into it.
  std::unique_ptr<os::MovieFile> stream =
      os::MovieFile::open(fileName, directDraw1->displayFormat());
  if (!stream) return nullptr;
  auto movie = std::make_unique<Movie>(this, std::move(stream));
  if (movie->frame == nullptr) return nullptr;
  return movies.add(std::move(movie));
}

void GraphicsDevice::closeMovie(Movie* movie) { movies.take(movie); }

// ---- the platform runtime's calls -------------------------------------------------------------

namespace {
GraphicsDevice* make_device(PlatformRuntime* runtime, os::DirectDraw* directDraw,
                            os::Surface* frontSurface, os::Surface* backSurface) {
  return new GraphicsDevice(runtime, directDraw, frontSurface, backSurface);
}
}  // namespace

extern const GraphicsCalls kGraphicsCalls = {
    make_device,
    [](GraphicsDevice* device) { delete device; },
    [](GraphicsDevice* device) { device->backupSurfaces(); },
    [](GraphicsDevice* device) { device->restoreSurfaces(); },
    [](GraphicsDevice* device) { device->vwait(); },
    [](const GraphicsDevice* device) -> os::DirectDraw* { return device->directDraw; },
    [](const GraphicsDevice* device) -> os::Surface* { return device->frontCanvas()->surface; },
    [](const GraphicsDevice* device) { return device->frontCanvas()->modCount(); },
    [](const GraphicsDevice* device) { return device->backCanvas()->modCount(); },
    [](const GraphicsDevice* device) { return device->width(); },
    [](const GraphicsDevice* device) { return device->height(); },
};
