/* Preloaded by the start-up benchmark into the program it measures. The first time the program
   presents a window surface of the benchmark's size that shows the benchmark's fill colour at
   its probe point, the probe writes the clocks of that moment to the file descriptor named by
   KORVO_FIRST_FRAME_FD: "<monotonic ns> <process processor ns>\n". Both programs present through
   SDL_UpdateWindowSurface, so the clock stops at the same step for both: once the X server holds
   the picture (SDL waits for it there). */
#define _GNU_SOURCE
#include <SDL.h>
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include "first_frame.h"

static int reported;

static long long nanoseconds(clockid_t clock) {
  struct timespec t;
  clock_gettime(clock, &t);
  return (long long)t.tv_sec * 1000000000LL + t.tv_nsec;
}

/* A display of fewer bits a channel gives the colour back rounded. */
static int near(int channel, int wanted) { return channel >= wanted - 8 && channel <= wanted + 8; }

/* The scene has its first frame on screen when the window has the size and the fill colour
   shows where nothing else is drawn. */
static int shows_first_frame(SDL_Window* window) {
  SDL_Surface* s = SDL_GetWindowSurface(window);
  if (s == NULL || s->w != KORVO_FRAME_WIDTH || s->h != KORVO_FRAME_HEIGHT) return 0;
  const int bytes = s->format->BytesPerPixel;
  const Uint8* p =
      (const Uint8*)s->pixels + KORVO_FRAME_PROBE_Y * s->pitch + KORVO_FRAME_PROBE_X * bytes;
  Uint32 raw = 0;
  memcpy(&raw, p, (size_t)bytes);
  Uint8 r, g, b;
  SDL_GetRGB(raw, s->format, &r, &g, &b);
  return near(r, KORVO_FRAME_RED) && near(g, KORVO_FRAME_GREEN) && near(b, KORVO_FRAME_BLUE);
}

static void report(void) {
  const long long wall = nanoseconds(CLOCK_MONOTONIC), cpu = nanoseconds(CLOCK_PROCESS_CPUTIME_ID);
  reported = 1;
  const char* fd = getenv("KORVO_FIRST_FRAME_FD");
  if (fd == NULL) return;
  char line[64];
  const int n = snprintf(line, sizeof line, "%lld %lld\n", wall, cpu);
  if (n > 0 && write(atoi(fd), line, (size_t)n) < 0) return;
}

int SDL_UpdateWindowSurface(SDL_Window* window) {
  static int (*real)(SDL_Window*);
  if (real == NULL) real = (int (*)(SDL_Window*))dlsym(RTLD_NEXT, "SDL_UpdateWindowSurface");
  const int result = real(window);
  if (!reported && result == 0 && shows_first_frame(window)) report();
  return result;
}

int SDL_UpdateWindowSurfaceRects(SDL_Window* window, const SDL_Rect* rects, int count) {
  static int (*real)(SDL_Window*, const SDL_Rect*, int);
  if (real == NULL)
    real = (int (*)(SDL_Window*, const SDL_Rect*, int))dlsym(RTLD_NEXT,
                                                             "SDL_UpdateWindowSurfaceRects");
  const int result = real(window, rects, count);
  if (!reported && result == 0 && shows_first_frame(window)) report();
  return result;
}
