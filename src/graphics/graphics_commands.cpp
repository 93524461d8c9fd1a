/*
 * Keeps the module's shared state in the global gfx. That state covers the current buffer, colour,
 * clear colour, font and console cursor, the chosen driver, the cached mode list and whether the
 * program set a mode. The device is never stored: every command reaches it through the platform
 * runtime, so it is null while no display is open. Graphics and EndGraphics both run
 * free_graphics_objects, then reopen (close, open, pump, check), then adopt_display, whose
 * SetBuffer pushes gfx's colours and font onto the front canvas. Most commands forward to the
 * current buffer or to a canvas resolved from its handle; graphics_link binds each one to its name
 * and parameter string.
 */
#include "graphics/graphics_commands.h"

#include "core/kv_str.h"
#include "graphics/canvas.h"
#include "graphics/console_commands.h"
#include "graphics/draw_commands.h"
#include "graphics/font_commands.h"
#include "graphics/graphics_device.h"
#include "graphics/image_commands.h"
#include "graphics/movie_commands.h"
#include "base/kv_ex.h"
#include "base/modules.h"
#include "base/run_state.h"
#include "platform/display_modes.h"
#include "platform/platform_runtime.h"
#include "platform/pump.h"

// The graphics module: its state, its create, destroy and link steps, and the commands for
// drivers and modes, the display, buffers, pixels, colours, clearing, plotting, rectangles and
// the pointer.

GraphicsState gfx{};

// Looked up on every call, so this reads null between closeGraphics and a successful openGraphics,
// and after graphics_destroy.
GraphicsDevice* GraphicsState::device() const {
  return runtimePlatform ? runtimePlatform->graphics() : nullptr;
}

namespace {

// All four bytes set, alpha included.
constexpr uint32_t kOpaqueWhite = 0xFFFFFFFF;
constexpr int32_t kStartWidth = 400, kStartHeight = 300;

// A buffer argument where 0 stands for the current buffer.
Canvas* buffer_or_current(int32_t buffer) {
  // Any non-zero handle goes through the debug check.
  return buffer == 0 ? gfx.currentBuffer : debug_buffer(buffer);
}

void debug_gfx_driver(int32_t driver) {
  // Driver indices are 1-based in the commands; the platform calls below receive driver - 1.
  if (debugFlag && (driver < 1 || driver > runtimePlatform->countGfxDrivers()))
    raise_runtime_error("Illegal graphics driver index");
}

// Without the debug flag an index past the list reads as 0.
const kvGfxMode* debug_gfx_mode(int32_t mode) {
  // Modes are 1-based into the list that CountGfxModes last filled, which is empty until
  // CountGfxModes runs after the latest SetGfxDriver.
  const bool inside = mode >= 1 && static_cast<uint32_t>(mode) <= gfx.modes.size();
  if (debugFlag && !inside) raise_runtime_error("Illegal graphics mode index");
  // A static zeroed mode, so every field reads 0 outside the list.
  static const kvGfxMode none{};
  return inside ? &gfx.modes[static_cast<uint32_t>(mode) - 1] : &none;
}

// Red in bits 16 to 23, green in 8 to 15, blue in 0 to 7, alpha byte 0. Example: 255, 128, 0 gives
// 0xFF8000.
uint32_t compose(int32_t red, int32_t green, int32_t blue) {
  return (static_cast<uint32_t>(red) << 16) | (static_cast<uint32_t>(green) << 8) |
         static_cast<uint32_t>(blue);
}

// The state of a freshly opened display: its front buffer current, in white on black.
void adopt_display() {
  // The colours and font are set before SetBuffer because SetBuffer copies them onto the new
  // current buffer.
  gfx.clsColor = 0;
  gfx.currentColor = kOpaqueWhite;
  gfx.currentFont = gfx.device()->defaultFont();
  SetBuffer(to_handle(gfx.device()->frontCanvas()));
}

// Replaces the display; a failed open leaves none and ends the program.
void reopen(int32_t width, int32_t height, int32_t depth, int32_t driver, int32_t flags) {
  runtimePlatform->closeGraphics(gfx.device());
  // The current buffer belonged to the device just closed.
  gfx.currentBuffer = nullptr;
  runtimePlatform->openGraphics(width, height, depth, driver, flags);
  // The window is serviced before the check, so a program that must end stops here rather than
  // reporting a failed mode.
  pump_or_end();
  if (gfx.device() == nullptr) raise_runtime_error("Unable to set graphics mode");
}

void set_graphics_mode(int32_t width, int32_t height, int32_t depth, int32_t flags) {
  // Images and the input canvas belong to the old device and are freed before it closes.
  free_graphics_objects();
  reopen(width, height, depth, gfx.driver, flags);
  // Marks a display the program chose. console_begin checks it before opening its own display, and
  // EndGraphics checks it before going back to the start-up window.
  gfx.modeSet = true;
  adopt_display();
}

}  // namespace

// The commands, under their own names (one of them is `Rect`).
namespace graphics_commands {
namespace {

// ---- drivers and modes

int32_t CountGfxDrivers() { return runtimePlatform->countGfxDrivers(); }

kvStr* GfxDriverName(int32_t driver) {
  debug_gfx_driver(driver);
  // The platform numbers drivers from 0.
  return new kvStr(runtimePlatform->gfxDriverName(driver - 1));
}

void SetGfxDriver(int32_t driver) {
  debug_gfx_driver(driver);
  // The cached modes belonged to the previous driver; the list stays empty until CountGfxModes
  // fills it again.
  gfx.modes.clear();
  gfx.driver = driver - 1;
}

int32_t CountGfxModes() {
  // Rebuilt on every call, so the GfxMode accessors read the list as of the latest count.
  gfx.modes.clear();
  const int32_t n = runtimePlatform->countGfxModes(gfx.driver);
  for (int32_t i = 0; i < n; ++i) {
    kvGfxMode m{};
    runtimePlatform->gfxModeInfo(gfx.driver, i, &m.width, &m.height, &m.depth, &m.caps);
    gfx.modes.push_back(m);
  }
  return static_cast<int32_t>(gfx.modes.size());
}

int32_t GfxModeExists(int32_t width, int32_t height, int32_t depth) {
  // Asks the platform directly rather than the cached list, so this works without CountGfxModes;
  // the count is fetched again on each pass.
  for (int32_t i = 0; i < runtimePlatform->countGfxModes(gfx.driver); ++i) {
    int32_t w, h, d;
    runtimePlatform->gfxModeInfo(gfx.driver, i, &w, &h, &d);
    if (w == width && h == height && d == depth) return 1;
  }
  return 0;
}

int32_t GfxModeWidth(int32_t mode) { return debug_gfx_mode(mode)->width; }
int32_t GfxModeHeight(int32_t mode) { return debug_gfx_mode(mode)->height; }
int32_t GfxModeDepth(int32_t mode) { return debug_gfx_mode(mode)->depth; }
int32_t AvailVidMem() { return gfx.device()->availVidMem(); }
int32_t TotalVidMem() { return gfx.device()->totalVidMem(); }

// ---- the display

void EndGraphics() {
  // Images and the input canvas are freed even when no mode was set.
  free_graphics_objects();
  // With the start-up display still open there is nothing to replace.
  if (!gfx.modeSet) return;
  // The start-up window, on the first driver whatever SetGfxDriver chose.
  reopen(kStartWidth, kStartHeight, 0, 0, kGfxWindowed);
  gfx.modeSet = false;
  // The same fresh state as after Graphics: front buffer current, white on black, default font,
  // cursor at 0, 0.
  adopt_display();
}

int32_t FrontBuffer() { return to_handle(gfx.device()->frontCanvas()); }
int32_t BackBuffer() { return to_handle(gfx.device()->backCanvas()); }
int32_t ScanLine() { return gfx.device()->scanLine(); }

void VWait(int32_t) {
  gfx.device()->vwait();  // once, whatever the count
  // Servicing the window after each wait or flip is where a program that must end stops.
  pump_or_end();
}

void Flip(int32_t vwait) {
  // Any non-zero vwait waits for the vertical blank.
  gfx.device()->flip(vwait != 0);
  pump_or_end();
}

int32_t GraphicsWidth() { return gfx.device()->width(); }
int32_t GraphicsHeight() { return gfx.device()->height(); }
int32_t GraphicsDepth() { return gfx.device()->depth(); }

// ---- buffers

int32_t GraphicsBuffer() { return to_handle(gfx.currentBuffer); }
// Buffer 0 locks the current buffer, as in the pixel commands.
void LockBuffer(int32_t buffer) { buffer_or_current(buffer)->lock(); }
void UnlockBuffer(int32_t buffer) { buffer_or_current(buffer)->unlock(); }

// ---- pixels

int32_t ReadPixel(int32_t x, int32_t y, int32_t buffer) {
  // The 32-bit value comes back reinterpreted as signed, so values with the top bit set read
  // negative.
  return static_cast<int32_t>(buffer_or_current(buffer)->readPixel(x, y));
}

void WritePixel(int32_t x, int32_t y, int32_t argb, int32_t buffer) {
  buffer_or_current(buffer)->writePixel(x, y, static_cast<uint32_t>(argb));
}

// The Fast forms trust their handle; the canvas keeps them on its locked surface.
Canvas* fast_buffer(int32_t buffer) {
  return buffer == 0 ? gfx.currentBuffer : from_handle<Canvas>(buffer);
}

int32_t ReadPixelFast(int32_t x, int32_t y, int32_t buffer) {
  return static_cast<int32_t>(fast_buffer(buffer)->readPixelFast(x, y));
}

void WritePixelFast(int32_t x, int32_t y, int32_t argb, int32_t buffer) {
  fast_buffer(buffer)->writePixelFast(x, y, static_cast<uint32_t>(argb));
}

void CopyPixel(int32_t sx, int32_t sy, int32_t src, int32_t dx, int32_t dy, int32_t dest) {
  // Both handles go through fast_buffer, so 0 in either place means the current buffer.
  fast_buffer(dest)->copyPixel(dx, dy, *fast_buffer(src), sx, sy);
}

void CopyPixelFast(int32_t sx, int32_t sy, int32_t src, int32_t dx, int32_t dy, int32_t dest) {
  fast_buffer(dest)->copyPixelFast(dx, dy, *fast_buffer(src), sx, sy);
}

// ---- colours and drawing state

void Origin(int32_t x, int32_t y) { gfx.currentBuffer->setOrigin(x, y); }

void Viewport(int32_t x, int32_t y, int32_t width, int32_t height) {
  gfx.currentBuffer->setViewport(x, y, width, height);
}

void Color(int32_t red, int32_t green, int32_t blue) {
  // Kept in gfx as well as on the canvas so that SetBuffer can carry it to the next buffer.
  gfx.currentColor = compose(red, green, blue);
  gfx.currentBuffer->setColor(gfx.currentColor);
}

void GetColor(int32_t x, int32_t y) {
  // The value read at the pixel becomes the current colour unchanged.
  gfx.currentColor = gfx.currentBuffer->readPixel(x, y);
  gfx.currentBuffer->setColor(gfx.currentColor);
}

// Read from the canvas's colour rather than gfx.currentColor. Example: 0xFF8040 gives red 255,
// green 128, blue 64.
int32_t ColorRed() { return static_cast<int32_t>((gfx.currentBuffer->getColor() >> 16) & 0xFF); }
int32_t ColorGreen() { return static_cast<int32_t>((gfx.currentBuffer->getColor() >> 8) & 0xFF); }
int32_t ColorBlue() { return static_cast<int32_t>(gfx.currentBuffer->getColor() & 0xFF); }

void ClsColor(int32_t red, int32_t green, int32_t blue) {
  // Stored in gfx too, for SetBuffer and for the console's scroll fill.
  gfx.clsColor = compose(red, green, blue);
  gfx.currentBuffer->setClsColor(gfx.clsColor);
}

// ---- clearing, plotting, rectangles

void Cls() { gfx.currentBuffer->cls(); }
void Plot(int32_t x, int32_t y) { gfx.currentBuffer->plot(x, y); }

void Rect(int32_t x, int32_t y, int32_t width, int32_t height, int32_t solid) {
  gfx.currentBuffer->rect(x, y, width, height, solid != 0);
}

void CopyRect(int32_t sx, int32_t sy, int32_t width, int32_t height, int32_t dx, int32_t dy,
              int32_t src, int32_t dest) {
  Canvas* from = buffer_or_current(src);
  // With both buffers 0 the rectangle is copied within the current buffer.
  buffer_or_current(dest)->blit(dx, dy, *from, sx, sy, width, height, true);
}

// ---- the pointer

void ShowPointer() { runtimePlatform->setPointerVisible(true); }
void HidePointer() { runtimePlatform->setPointerVisible(false); }

}  // namespace
}  // namespace graphics_commands

// ---- operations the module's other commands share -------------------------------------------

Canvas* debug_buffer(int32_t buffer) {
  Canvas* c = from_handle<Canvas>(buffer);
  // Without the debug flag the converted handle is returned unchecked. With the flag on, a handle
  // the device does not know, or no device at all, raises.
  if (debugFlag && !(gfx.device() && gfx.device()->verifyCanvas(c)))
    raise_runtime_error("Buffer does not exist");
  return c;
}

void SetBuffer(int32_t buffer) {
  Canvas* c = debug_buffer(buffer);
  gfx.currentBuffer = c;
  // Switching buffers sends the console cursor home.
  gfx.cursorX = 0;
  gfx.cursorY = 0;
  // Placement is reset, and gfx's colour, clear colour and font are pushed onto the canvas, so
  // every buffer made current starts from the same state.
  c->setOrigin(0, 0);
  c->setViewport(0, 0, c->width(), c->height());
  c->setColor(gfx.currentColor);
  c->setClsColor(gfx.clsColor);
  c->setFont(gfx.currentFont);
}

void Graphics(int32_t width, int32_t height, int32_t depth, int32_t mode) {
  int32_t flags;
  // Modes map to display flags: 1 none, 2 windowed, 3 windowed and scaled; any other value raises.
  switch (mode) {
    case 0: flags = debugFlag ? kGfxWindowed : 0; break;  // a window under a debugger
    case 1: flags = 0; break;
    case 2: flags = kGfxWindowed; break;
    case 3: flags = kGfxWindowed | kGfxScaled; break;
    default: raise_runtime_error("Illegal Graphics mode");
  }
  set_graphics_mode(width, height, depth, flags);
}

void free_graphics_objects() {
  free_images();
  // Set to null after freeing, so a later call skips it and input_canvas makes a new one.
  if (gfx.inputCanvas != nullptr) {
    gfx.device()->freeCanvas(gfx.inputCanvas);
    gfx.inputCanvas = nullptr;
  }
}

// ---- module steps ----------------------------------------------------------------------------

bool graphics_create() {
  // Cleared before free_graphics_objects runs, so that call finds no input canvas at start-up.
  gfx.inputCanvas = nullptr;
  gfx.tformFilter = true;
  gfx.driver = 0;
  free_graphics_objects();
  gfx.autoMidHandle = false;
  // The start-up display is 400 by 300, windowed, at the default depth, on the first driver; if it
  // cannot open, the module fails to create.
  if (runtimePlatform->openGraphics(kStartWidth, kStartHeight, 0, 0, kGfxWindowed) == nullptr)
    return false;
  gfx.currentColor = kOpaqueWhite;
  // False marks this as the start-up display rather than one the program chose.
  gfx.modeSet = false;
  gfx.clsColor = 0;
  gfx.currentFont = gfx.device()->defaultFont();
  SetBuffer(to_handle(gfx.device()->frontCanvas()));
  return true;
}

bool graphics_destroy() {
  free_graphics_objects();
  gfx.modes.clear();
  // Closes the device only when one is open; the current buffer pointer is cleared either way.
  if (GraphicsDevice* device = gfx.device()) runtimePlatform->closeGraphics(device);
  gfx.currentBuffer = nullptr;
  return true;
}

// The 98 graphics commands in their order.
void graphics_link(const Registrar& r) {
  using namespace graphics_commands;
  // Each string gives a leading % or $ for a command with a result, then the name, then each
  // parameter with its sigil. % matches the int32 arguments and results here and $ the strings; =
  // gives a default.
  r.command<CountGfxDrivers>("%CountGfxDrivers");
  r.command<GfxDriverName>("$GfxDriverName%driver");
  r.command<SetGfxDriver>("SetGfxDriver%driver");
  r.command<CountGfxModes>("%CountGfxModes");
  r.command<GfxModeExists>("%GfxModeExists%width%height%depth");
  r.command<GfxModeWidth>("%GfxModeWidth%mode");
  r.command<GfxModeHeight>("%GfxModeHeight%mode");
  r.command<GfxModeDepth>("%GfxModeDepth%mode");
  r.command<AvailVidMem>("%AvailVidMem");
  r.command<TotalVidMem>("%TotalVidMem");
  // Defaults of 0 for depth and mode let Graphics be called with width and height alone.
  r.command<Graphics>("Graphics%width%height%depth=0%mode=0");
  r.command<EndGraphics>("EndGraphics");
  r.command<FrontBuffer>("%FrontBuffer");
  r.command<BackBuffer>("%BackBuffer");
  r.command<ScanLine>("%ScanLine");
  r.command<VWait>("VWait%frames=1");
  r.command<Flip>("Flip%vwait=1");
  r.command<GraphicsWidth>("%GraphicsWidth");
  r.command<GraphicsHeight>("%GraphicsHeight");
  r.command<GraphicsDepth>("%GraphicsDepth");
  r.command<SetBuffer>("SetBuffer%buffer");
  r.command<GraphicsBuffer>("%GraphicsBuffer");
  r.command<image_commands::LoadBuffer>("%LoadBuffer%buffer$bmpfile");
  r.command<image_commands::SaveBuffer>("%SaveBuffer%buffer$bmpfile");
  r.command<LockBuffer>("LockBuffer%buffer=0");
  r.command<UnlockBuffer>("UnlockBuffer%buffer=0");
  r.command<ReadPixel>("%ReadPixel%x%y%buffer=0");
  r.command<WritePixel>("WritePixel%x%y%argb%buffer=0");
  r.command<ReadPixelFast>("%ReadPixelFast%x%y%buffer=0");
  r.command<WritePixelFast>("WritePixelFast%x%y%argb%buffer=0");
  r.command<CopyPixel>("CopyPixel%src_x%src_y%src_buffer%dest_x%dest_y%dest_buffer=0");
  r.command<CopyPixelFast>("CopyPixelFast%src_x%src_y%src_buffer%dest_x%dest_y%dest_buffer=0");
  r.command<Origin>("Origin%x%y");
  r.command<Viewport>("Viewport%x%y%width%height");
  r.command<Color>("Color%red%green%blue");
  r.command<GetColor>("GetColor%x%y");
  r.command<ColorRed>("%ColorRed");
  r.command<ColorGreen>("%ColorGreen");
  r.command<ColorBlue>("%ColorBlue");
  r.command<ClsColor>("ClsColor%red%green%blue");
  r.command<SetFont>("SetFont%font");
  r.command<Cls>("Cls");
  r.command<Plot>("Plot%x%y");
  // Qualified so that this namespace's Rect is the one bound.
  r.command<graphics_commands::Rect>("Rect%x%y%width%height%solid=1");
  r.command<Oval>("Oval%x%y%width%height%solid=1");
  r.command<Line>("Line%x1%y1%x2%y2");
  r.command<Text>("Text%x%y$text%centre_x=0%centre_y=0");
  r.command<CopyRect>(
      "CopyRect%source_x%source_y%width%height%dest_x%dest_y%src_buffer=0%dest_buffer=0");
  r.command<LoadFont>("%LoadFont$fontname%height=12%bold=0%italic=0%underline=0");
  r.command<FreeFont>("FreeFont%font");
  r.command<FontWidth>("%FontWidth");
  r.command<FontHeight>("%FontHeight");
  r.command<StringWidth>("%StringWidth$string");
  r.command<StringHeight>("%StringHeight$string");
  r.command<OpenMovie>("%OpenMovie$file");
  r.command<DrawMovie>("%DrawMovie%movie%x=0%y=0%w=-1%h=-1");
  r.command<MovieWidth>("%MovieWidth%movie");
  r.command<MovieHeight>("%MovieHeight%movie");
  r.command<MoviePlaying>("%MoviePlaying%movie");
  r.command<CloseMovie>("CloseMovie%movie");
  {
    using namespace image_commands;
    r.command<LoadImage>("%LoadImage$bmpfile");
    r.command<CopyImage>("%CopyImage%image");
    r.command<CreateImage>("%CreateImage%width%height%frames=1");
    r.command<LoadAnimImage>("%LoadAnimImage$bmpfile%cellwidth%cellheight%first%count");
    r.command<FreeImage>("FreeImage%image");
    r.command<SaveImage>("%SaveImage%image$bmpfile%frame=0");
    r.command<GrabImage>("GrabImage%image%x%y%frame=0");
    r.command<ImageBuffer>("%ImageBuffer%image%frame=0");
    r.command<DrawImage>("DrawImage%image%x%y%frame=0");
    r.command<DrawBlock>("DrawBlock%image%x%y%frame=0");
    r.command<TileImage>("TileImage%image%x=0%y=0%frame=0");
    r.command<TileBlock>("TileBlock%image%x=0%y=0%frame=0");
    r.command<DrawImageRect>(
        "DrawImageRect%image%x%y%rect_x%rect_y%rect_width%rect_height%frame=0");
    r.command<DrawBlockRect>(
        "DrawBlockRect%image%x%y%rect_x%rect_y%rect_width%rect_height%frame=0");
    r.command<MaskImage>("MaskImage%image%red%green%blue");
    r.command<HandleImage>("HandleImage%image%x%y");
    r.command<MidHandle>("MidHandle%image");
    r.command<AutoMidHandle>("AutoMidHandle%enable");
    r.command<ImageWidth>("%ImageWidth%image");
    r.command<ImageHeight>("%ImageHeight%image");
    r.command<ImageXHandle>("%ImageXHandle%image");
    r.command<ImageYHandle>("%ImageYHandle%image");
    r.command<ScaleImage>("ScaleImage%image#xscale#yscale");
    r.command<ResizeImage>("ResizeImage%image#width#height");
    r.command<RotateImage>("RotateImage%image#angle");
    r.command<TFormImage>("TFormImage%image#a#b#c#d");
    r.command<TFormFilter>("TFormFilter%enable");
    r.command<ImagesOverlap>("%ImagesOverlap%image1%x1%y1%image2%x2%y2");
    r.command<ImagesCollide>("%ImagesCollide%image1%x1%y1%frame1%image2%x2%y2%frame2");
    r.command<RectsOverlap>("%RectsOverlap%x1%y1%width1%height1%x2%y2%width2%height2");
    r.command<ImageRectOverlap>("%ImageRectOverlap%image%x%y%rect_x%rect_y%rect_width%rect_height");
    r.command<ImageRectCollide>(
        "%ImageRectCollide%image%x%y%frame%rect_x%rect_y%rect_width%rect_height");
  }
  r.command<console_commands::Write>("Write$string");
  r.command<console_commands::Print>("Print$string=\"\"");
  // Print and Input take an empty string when their argument is left out.
  r.command<console_commands::Input>("$Input$prompt=\"\"");
  r.command<console_commands::Locate>("Locate%x%y");
  r.command<ShowPointer>("ShowPointer");
  r.command<HidePointer>("HidePointer");
}
