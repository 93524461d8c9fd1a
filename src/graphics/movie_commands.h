#pragma once
#include <cstdint>

#include "core/kv_str.h"

// Movies, their handles unchecked. The handle 0 that a failed OpenMovie gives acts as a movie
// that has ended: it draws nothing, measures 0 and closes without effect.
int32_t OpenMovie(kvStr* file);
// The next frame stretched into w x h at (x, y) of the current buffer, a negative size being
// the movie's own; then the window service. 1 while the movie plays, 0 once it has ended.
int32_t DrawMovie(int32_t movie, int32_t x, int32_t y, int32_t w, int32_t h);
int32_t MovieWidth(int32_t movie);
int32_t MovieHeight(int32_t movie);
int32_t MoviePlaying(int32_t movie);
void CloseMovie(int32_t movie);
