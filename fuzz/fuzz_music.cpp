// PlayMusic: the file opened as a stream (WAV, Ogg Vorbis, MP2, MP3, WMA, ASF) and as
// a song (tracker modules, MIDI), and the first seconds rendered as the mixer renders them.
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "os/media/compressed_audio.h"
#include "os/sound/song_players.h"
#include "os/sound/sound_decoders.h"

namespace {

constexpr int32_t kRate = 44100;
constexpr size_t kBlock = 1024;
constexpr size_t kLongest = kRate / 2;  // frames rendered at most, per pass

void play_stream(os::PcmSource& s) {
  std::vector<int16_t> out(kBlock * 2);
  for (int pass = 0; pass < 2; ++pass) {
    for (size_t done = 0; done < kLongest;) {
      const size_t n = s.read(out.data(), kBlock);
      if (n == 0 || n > kBlock) break;
      done += n;
    }
    s.rewind();
  }
}

void play_song(os::SongSource& s) {
  std::vector<float> out(kBlock * 2);
  s.restart();
  for (size_t done = 0; done < kLongest;) {
    const size_t n = s.render(out.data(), kBlock);
    if (n == 0 || n > kBlock) break;
    done += n;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const fuzz::Run run;
  const std::string path = fuzz::input_file(data, size, "music");
  std::optional<os::PcmSource> stream = os::open_sound_stream(path);
  if (!stream) stream = os::open_compressed_stream(path, kRate);
  if (stream) play_stream(*stream);
  if (std::optional<os::SongSource> song = os::open_song(path, kRate)) play_song(*song);
  return 0;
}
