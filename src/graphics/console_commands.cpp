#include "graphics/console_commands.h"

#include <string>

#include "core/kv_str.h"
#include "graphics/canvas.h"
#include "graphics/console.h"
#include "graphics/font.h"
#include "graphics/graphics_commands.h"
#include "graphics/graphics_device.h"
#include "base/kv_ex.h"
#include "base/run_state.h"
#include "platform/platform_runtime.h"
#include "platform/pump.h"

namespace {

// The front canvas's placement as the program left it, put back after every console command.
struct ConsoleSave {
  int32_t originX, originY;
  int32_t handleX, handleY;
  int32_t viewX, viewY, viewWidth, viewHeight;
};
ConsoleSave saved;

// Prepares the front canvas for console text: a display opened when the program has none,
// placement reset to the whole canvas, the module's font and colour, and the buffer scrolled up
// when the cursor line would leave it.
Canvas& console_begin() {
  if (!gfx.modeSet) Graphics(400, 300, 0, 2);
  Canvas& f = *gfx.device()->frontCanvas();
  f.lock();
  f.unlock();
  f.getOrigin(saved.originX, saved.originY);
  f.getHandle(saved.handleX, saved.handleY);
  f.getViewport(saved.viewX, saved.viewY, saved.viewWidth, saved.viewHeight);
  f.setOrigin(0, 0);
  f.setHandle(0, 0);
  f.setViewport(0, 0, f.width(), f.height());
  if (&f != gfx.currentBuffer) {
    f.setFont(gfx.currentFont);
    f.setColor(gfx.currentColor);
  }
  const int32_t fh = gfx.currentFont->height();
  const int32_t c = gfx.cursorY + fh - f.height();
  if (c > 0) {
    gfx.cursorY = f.height() - fh;
    f.blit(0, 0, f, 0, c, f.width(), f.height() - c, true);
    f.setColor(gfx.clsColor);
    f.rect(0, f.height() - c, f.width(), c, true);
    f.setColor(gfx.currentColor);
  }
  return f;
}

// Gives the front canvas its placement back and services the window; a program that must end
// ends here, quietly.
void console_end(Canvas& f) {
  f.setViewport(saved.viewX, saved.viewY, saved.viewWidth, saved.viewHeight);
  f.setHandle(saved.handleX, saved.handleY);
  f.setOrigin(saved.originX, saved.originY);
  if (&f == gfx.currentBuffer) f.setColor(gfx.currentColor);
  pump_or_end();
}

// The scratch canvas of the line input, re-made when the front buffer or the font outgrew it;
// null when none can be made.
Canvas* input_canvas(int32_t width, int32_t fh) {
  Canvas*& s = gfx.inputCanvas;
  if (s != nullptr && s->width() >= width && s->height() >= 2 * fh) return s;
  gfx.device()->freeCanvas(s);
  s = gfx.device()->createCanvas(width, 2 * fh, 0);
  return s;
}

}  // namespace

namespace console_commands {

void Write(kvStr* s) {
  const StrArg text(s);
  const std::string_view t = s ? std::string_view(*s) : std::string_view();
  Canvas& f = console_begin();
  f.text(gfx.cursorX, gfx.cursorY, t);
  gfx.cursorX += gfx.currentFont->stringWidth(t);
  console_end(f);
}

void Print(kvStr* s) {
  const StrArg text(s);
  Canvas& f = console_begin();
  f.text(gfx.cursorX, gfx.cursorY, s ? std::string_view(*s) : std::string_view());
  gfx.cursorX = 0;
  gfx.cursorY += gfx.currentFont->height();
  console_end(f);
}

kvStr* Input(kvStr* promptArg) {
  StrArg owned(promptArg);
  Canvas& f = console_begin();
  const std::string prompt = owned.take();
  Font& font = *gfx.currentFont;
  const int32_t fh = font.height();
  const int32_t w = f.width();
  Canvas* scratch = input_canvas(w, fh);
  if (scratch == nullptr) {
    console_end(f);
    return new kvStr();
  }
  f.text(gfx.cursorX, gfx.cursorY, prompt);
  gfx.cursorX += font.stringWidth(prompt);
  std::string text =
      edit_line(LineInput{f, *scratch, font, gfx.currentColor, gfx.clsColor, gfx.cursorX,
                          gfx.cursorY, w, *runtimePlatform, runtimePlatform->input()});
  gfx.cursorX = 0;
  gfx.cursorY += fh;
  console_end(f);
  return new kvStr(std::move(text));
}

void Locate(int32_t x, int32_t y) {
  const Canvas& f = *gfx.device()->frontCanvas();
  gfx.cursorX = x < 0 ? 0 : (x > f.width() ? f.width() : x);
  gfx.cursorY = y < 0 ? 0 : (y > f.height() ? f.height() : y);
}

}  // namespace console_commands
