#pragma once
#include <cstdint>
#include <optional>
#include <string>

#include "os/decoders/decoded_sound.h"

// Songs recognised by their content: standard MIDI files (also wrapped in RIFF RMID), played by
// FluidSynth with the system's General MIDI sound font, and music modules (MOD, S3M, XM, IT and
// the other formats libxmp reads). A song plays through once.
namespace os {

// Nothing when the file is missing, neither kind, or a MIDI file while no sound font is
// installed.
std::optional<SongSource> open_song(const std::string& path, int32_t rate);

// The General MIDI sound font in use; empty when none is installed.
std::string midi_sound_font();

}  // namespace os
