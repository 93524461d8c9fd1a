/* The smallest SDL2 program that shows a frame: it opens a 640 x 480 window, fills its surface
   and presents it, then quits. The start-up benchmark runs it beside korvo. */
#define SDL_MAIN_HANDLED
#include <SDL.h>

#include "first_frame.h"

int main(void) {
  if (SDL_Init(SDL_INIT_VIDEO) != 0) return 1;
  SDL_Window* window = SDL_CreateWindow("bare", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                        KORVO_FRAME_WIDTH, KORVO_FRAME_HEIGHT, 0);
  SDL_Surface* surface = window != NULL ? SDL_GetWindowSurface(window) : NULL;
  if (surface == NULL) return 1;
  SDL_FillRect(surface, NULL,
               SDL_MapRGB(surface->format, KORVO_FRAME_RED, KORVO_FRAME_GREEN, KORVO_FRAME_BLUE));
  SDL_UpdateWindowSurface(window);
  SDL_DestroyWindow(window);
  SDL_Quit();
  return 0;
}
