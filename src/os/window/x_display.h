#pragma once
#include <string>

struct SDL_Window;

namespace os {
// Once SDL's video runs on an X display: a lost connection to it ends the program in order (the
// end is asked, and Xlib's calls on the dead connection fail from then on) instead of ending the
// process inside Xlib.
void watch_x_display();
// Each window SDL makes on X: its connection gets the handler that lets Xlib carry on after the
// loss, before any error can come.
void watch_x_window(SDL_Window* window);
// SDL's video did not start: the cause is kept, with the display that was tried, for the
// start-up error.
void note_video_failure(const char* sdlError);
// "" while video has not failed.
std::string video_failure();
}  // namespace os
