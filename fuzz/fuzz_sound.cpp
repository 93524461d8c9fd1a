// LoadSound: the sound file decoded whole, as a sample is loaded (WAV, Ogg Vorbis, then the
// compressed kinds).
#include <cstdint>
#include <string>

#include "fuzz_support.h"
#include "os/media/compressed_audio.h"
#include "os/sound/sound_decoders.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const fuzz::Run run;
  const std::string path = fuzz::input_file(data, size, "sound.wav");
  std::optional<os::PcmBuffer> pcm = os::decode_sound_file(path);
  if (!pcm) pcm = os::decode_compressed_file(path);
  if (pcm) os::mix_to_mono(*pcm);
  return 0;
}
