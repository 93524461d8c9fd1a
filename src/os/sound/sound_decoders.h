#pragma once
#include <optional>
#include <string>

#include "os/decoders/decoded_sound.h"

// Sound files recognised by their content, whatever their names: RIFF WAVE (any encoding SDL
// reads: PCM, float, ADPCM, A-law, mu-law; more than two channels mixed down to two) and Ogg
// Vorbis (one or two channels).
namespace os {

// The whole file decoded; nothing when it is missing or neither format.
std::optional<PcmBuffer> decode_sound_file(const std::string& path);

// A source over the file: Ogg Vorbis decoded while it plays, WAV decoded at once.
std::optional<PcmSource> open_sound_stream(const std::string& path);

// Two channels averaged into one.
void mix_to_mono(PcmBuffer& pcm);

}  // namespace os
