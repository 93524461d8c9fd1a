// OpenMovie and DrawMovie: the movie file opened and its first frames decoded into a surface.
#include <cstdint>
#include <string>

#include "fuzz_support.h"
#include "os/ddraw_surface.h"
#include "os/movie_decoder.h"

namespace {

constexpr int kFrames = 12;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const fuzz::Run run;
  static os::DirectDraw* const dd = os::DirectDraw::create();
  const os::DDPixelFormat format = os::pixel_format_xrgb8888();
  const std::string path = fuzz::input_file(data, size, "movie.avi");
  // Never run: the frames are due at once and no sound output is asked for.
  const std::unique_ptr<os::MovieStream> movie = os::MovieStream::open(path, format);
  if (!movie) return 0;
  os::Surface* target = fuzz::xrgb_surface(dd, movie->width(), movie->height());
  if (!target) return 0;
  for (int i = 0; i < kFrames && movie->update(*target); ++i) {
  }
  target->release();
  return 0;
}
