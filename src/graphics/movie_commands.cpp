/*
 * Script commands that map integer handles to `Movie` objects of the current device. When
 * `from_handle` gives null, each command does nothing.
 */
#include "graphics/movie_commands.h"


#include "graphics/canvas.h"
#include "graphics/graphics_commands.h"
#include "graphics/graphics_device.h"
#include "graphics/movie.h"
#include "base/kv_ex.h"
#include "base/run_state.h"
#include "platform/platform_runtime.h"
#include "platform/pump.h"

int32_t OpenMovie(kvStr* file) {
  const StrArg name(file);
  // A movie's sound plays through the sound system, which starts at its first use.
  if (runtimePlatform) (void)runtimePlatform->audioOnFirstUse();
  return to_handle(gfx.device()->openMovie(*name));
}

int32_t DrawMovie(int32_t movie, int32_t x, int32_t y, int32_t w, int32_t h) {
  bool playing = false;
  if (Movie* m = from_handle<Movie>(movie)) {
    // A width of -1 on a 320-wide movie draws it 320 wide.
    if (w < 0) w = m->width();
    if (h < 0) h = m->height();
    playing = m->draw(*gfx.currentBuffer, x, y, w, h);
  }
  // Runs even for a missing movie, so a loop over `DrawMovie` still services the window.
  pump_or_end();
  return playing ? 1 : 0;
}

int32_t MovieWidth(int32_t movie) {
  const Movie* m = from_handle<Movie>(movie);
  return m != nullptr ? m->width() : 0;
}

int32_t MovieHeight(int32_t movie) {
  const Movie* m = from_handle<Movie>(movie);
  return m != nullptr ? m->height() : 0;
}

int32_t MoviePlaying(int32_t movie) {
  const Movie* m = from_handle<Movie>(movie);
  return m != nullptr && m->playing ? 1 : 0;
}

void CloseMovie(int32_t movie) { gfx.device()->closeMovie(from_handle<Movie>(movie)); }
