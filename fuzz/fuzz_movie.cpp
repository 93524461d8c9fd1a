// OpenMovie and DrawMovie: the movie file opened, its first frames decoded into a surface and
// the start of its sound track mixed, as the sound system's output would mix it.
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "os/ddraw/ddraw_surface.h"
#include "os/media/movie_decoder.h"
#include "os/sound/sound_system.h"

namespace {

constexpr int kFrames = 12;
constexpr int32_t kRate = 44100;
constexpr size_t kBlock = 1024;
constexpr size_t kSoundFrames = kRate / 4;

// The sound system's mix, pulled on this thread: the sound track decodes inside the run.
bool open_sound() {
  static const bool open = os::sound_open_pulled(kRate, 8);
  return open;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const fuzz::Run run;
  static os::DirectDraw* const dd = os::DirectDraw::create();
  const os::DDPixelFormat format = os::pixel_format_xrgb8888();
  const std::string path = fuzz::input_file(data, size, "movie.avi");
  if (!open_sound()) return 0;
  const std::unique_ptr<os::MovieStream> movie = os::MovieStream::open(path, format);
  if (!movie) return 0;
  os::Surface* target = fuzz::xrgb_surface(dd, movie->width(), movie->height());
  if (!target) return 0;
  // Before the movie runs its frames are due at once; once it runs, its sound track plays.
  for (int i = 0; i < kFrames && movie->update(*target); ++i) {
  }
  target->release();
  movie->run();
  std::vector<int16_t> stereo(kBlock * 2);
  for (size_t done = 0; done < kSoundFrames; done += kBlock)
    (void)os::sound_pull(stereo.data(), kBlock);
  return 0;
}
