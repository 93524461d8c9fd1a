// A small X11 client for runs on a virtual display: waits for a top-level window with a given
// title or counts such windows, saves the whole screen as a PNG file, asks a window to close as
// its close button would (WM_DELETE_WINDOW), and switches the keyboard layout as a desktop's
// layout switch does, and presses a key by its key code in the layout group in use (xdotool
// locks group 0 around each key it sends, so a program could read the key in the wrong group).
// A title is matched as its bytes, in whatever encoding the window names it.
//
//   korvo-xwindow wait <title> <seconds>   exit 0 once such a window is mapped, 1 on time-out
//   korvo-xwindow count <title>            prints how many such windows are mapped
//   korvo-xwindow shot <file.png>          the root window as 8-bit RGB
//   korvo-xwindow close <title>            exit 1 when no such window exists
//   korvo-xwindow group <n>                locks layout group n (from 0) of the keymap
//   korvo-xwindow key <code>               presses and releases the key of X key code <code>
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <png.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// The bytes of the window's WM_NAME whatever type it has (XFetchName takes only STRING, and
// some clients give the name another type); empty when it has none.
std::string window_name(Display* d, Window w) {
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* bytes = nullptr;
  std::string name;
  if (XGetWindowProperty(d, w, XA_WM_NAME, 0, 1024, False, AnyPropertyType, &type, &format, &count,
                         &after, &bytes) == Success &&
      bytes != nullptr && format == 8)
    name.assign(reinterpret_cast<const char*>(bytes), count);
  if (bytes != nullptr) XFree(bytes);
  return name;
}

// The mapped windows whose name is `title`, anywhere below `parent`.
void find_windows(Display* d, Window parent, const std::string& title, std::vector<Window>& out) {
  Window root, up, *children = nullptr;
  unsigned int n = 0;
  if (!XQueryTree(d, parent, &root, &up, &children, &n)) return;
  for (unsigned int i = 0; i < n; ++i) {
    XWindowAttributes a;
    if (window_name(d, children[i]) == title && XGetWindowAttributes(d, children[i], &a) &&
        a.map_state == IsViewable)
      out.push_back(children[i]);
    find_windows(d, children[i], title, out);
  }
  if (children != nullptr) XFree(children);
}

int wait_for(Display* d, const std::string& title, int seconds) {
  for (int tenths = 0; tenths < seconds * 10; ++tenths) {
    std::vector<Window> found;
    find_windows(d, DefaultRootWindow(d), title, found);
    if (!found.empty()) return 0;
    usleep(100000);
  }
  std::fprintf(stderr, "korvo-xwindow: no window \"%s\"\n", title.c_str());
  return 1;
}

int count_windows(Display* d, const std::string& title) {
  std::vector<Window> found;
  find_windows(d, DefaultRootWindow(d), title, found);
  std::printf("%zu\n", found.size());
  return 0;
}

int close_windows(Display* d, const std::string& title) {
  std::vector<Window> found;
  find_windows(d, DefaultRootWindow(d), title, found);
  const Atom protocols = XInternAtom(d, "WM_PROTOCOLS", False);
  const Atom deleteWindow = XInternAtom(d, "WM_DELETE_WINDOW", False);
  for (Window w : found) {
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = w;
    e.xclient.message_type = protocols;
    e.xclient.format = 32;
    e.xclient.data.l[0] = static_cast<long>(deleteWindow);
    e.xclient.data.l[1] = CurrentTime;
    XSendEvent(d, w, False, NoEventMask, &e);
  }
  XSync(d, False);
  if (found.empty()) std::fprintf(stderr, "korvo-xwindow: no window \"%s\"\n", title.c_str());
  return found.empty() ? 1 : 0;
}

int channel(unsigned long pixel, unsigned long mask) {
  if (mask == 0) return 0;
  const int shift = __builtin_ctzl(mask);
  const unsigned long max = mask >> shift;
  return static_cast<int>(((pixel & mask) >> shift) * 255 / max);
}

int shot(Display* d, const char* file) {
  const Window root = DefaultRootWindow(d);
  XWindowAttributes a;
  XGetWindowAttributes(d, root, &a);
  XImage* image = XGetImage(d, root, 0, 0, a.width, a.height, AllPlanes, ZPixmap);
  if (image == nullptr) return 1;
  FILE* out = std::fopen(file, "wb");
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (out == nullptr || info == nullptr || setjmp(png_jmpbuf(png))) {
    std::fprintf(stderr, "korvo-xwindow: cannot write %s\n", file);
    return 1;
  }
  png_init_io(png, out);
  png_set_IHDR(png, info, a.width, a.height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  std::vector<png_byte> row(static_cast<size_t>(a.width) * 3);
  for (int y = 0; y < a.height; ++y) {
    for (int x = 0; x < a.width; ++x) {
      const unsigned long p = XGetPixel(image, x, y);
      row[x * 3 + 0] = static_cast<png_byte>(channel(p, image->red_mask));
      row[x * 3 + 1] = static_cast<png_byte>(channel(p, image->green_mask));
      row[x * 3 + 2] = static_cast<png_byte>(channel(p, image->blue_mask));
    }
    png_write_row(png, row.data());
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  std::fclose(out);
  XDestroyImage(image);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string verb = argc > 1 ? argv[1] : "";
  if (!((verb == "wait" && argc == 4) || (verb == "shot" && argc == 3) ||
        (verb == "close" && argc == 3) || (verb == "count" && argc == 3) ||
        (verb == "group" && argc == 3) || (verb == "key" && argc == 3))) {
    std::fprintf(stderr,
                 "usage: korvo-xwindow wait <title> <seconds> | count <title> | shot <file.png> | "
                 "close <title> | group <n> | key <code>\n");
    return 2;
  }
  Display* d = XOpenDisplay(nullptr);
  if (d == nullptr) {
    std::fprintf(stderr, "korvo-xwindow: no display\n");
    return 2;
  }
  int result = 2;
  if (verb == "wait") result = wait_for(d, argv[2], std::atoi(argv[3]));
  if (verb == "shot") result = shot(d, argv[2]);
  if (verb == "close") result = close_windows(d, argv[2]);
  if (verb == "count") result = count_windows(d, argv[2]);
  if (verb == "group") {
    result = XkbLockGroup(d, XkbUseCoreKbd, static_cast<unsigned>(std::atoi(argv[2]))) ? 0 : 1;
    XSync(d, False);
  }
  if (verb == "key") {
    const auto code = static_cast<unsigned>(std::atoi(argv[2]));
    result = XTestFakeKeyEvent(d, code, True, 0) && XTestFakeKeyEvent(d, code, False, 0) ? 0 : 1;
    XSync(d, False);
  }
  XCloseDisplay(d);
  return result;
}
