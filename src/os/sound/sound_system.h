#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "os/decoders/decoded_sound.h"
#include "os/window/window.h"

// The sound system in the terms the runtime's audio layer expects: FSOUND calls for output,
// samples, channels and streams, FMUSIC calls for songs, FSOUND_CD calls for CD audio, with the
// values and results named here. Output goes through SDL2 on SDL's audio thread. File names
// are the program's and go through the path resolver. Every call is made on the program thread.
namespace os {

struct FSOUND_SAMPLE;
struct FSOUND_STREAM;
struct FMUSIC_MODULE;
struct PcmSource;

enum : uint32_t {
  FSOUND_LOOP_OFF = 0x1,
  FSOUND_LOOP_NORMAL = 0x2,
  FSOUND_8BITS = 0x8,
  FSOUND_16BITS = 0x10,
  FSOUND_MONO = 0x20,
  FSOUND_STEREO = 0x40,
  FSOUND_UNSIGNED = 0x80,
  FSOUND_SIGNED = 0x100,
  FSOUND_2D = 0x2000,
  FSOUND_FORCEMONO = 0x40000,
};
enum : int32_t { FSOUND_FREE = -1 };  // any free channel, any free sample slot
enum : uint32_t { FSOUND_INIT_USEDEFAULTMIDISYNTH = 0x1 };
enum : int32_t { FSOUND_CD_PLAYCONTINUOUS = 0, FSOUND_CD_PLAYONCE = 1, FSOUND_CD_PLAYLOOPED = 2 };

// The output is not tied to a window here; the window is only recorded.
[[nodiscard]] bool FSOUND_SetHWND(HWND window);
// Opens the output at `mixrate` Hz, stereo 16-bit, with `channels` voices for samples and
// streams (at most 256). False when no audio device can be opened, or when already open.
[[nodiscard]] bool FSOUND_Init(int32_t mixrate, int32_t channels, uint32_t flags);
// Stops the output and frees every sample, stream and song still loaded.
void FSOUND_Close();
// Opens the sound system as FSOUND_Init does, but without a device (tests): nothing is mixed
// until sound_pull asks for the next frames, on the caller's thread. FSOUND_Close closes it.
[[nodiscard]] bool sound_open_pulled(int32_t mixrate, int32_t channels);
// Mixes the next `frames` stereo frames of a pulled output; false when none is open.
[[nodiscard]] bool sound_pull(int16_t* stereo, size_t frames);

// A sound file decoded into memory (WAV, Ogg Vorbis, MP2, MP3, WMA or ASF, told by content); its
// format comes from the file, the mode gives the loop mode (FSOUND_LOOP_NORMAL loops) and
// FSOUND_FORCEMONO. The slot must be FSOUND_FREE and `memlength` 0: memory loads are not
// offered. Null on failure.
[[nodiscard]] FSOUND_SAMPLE* FSOUND_Sample_Load(int32_t index, const char* name, uint32_t mode,
                                                int32_t memlength);
// Ends every voice that plays the sample, then frees it.
void FSOUND_Sample_Free(FSOUND_SAMPLE* sample);
// After loading: the file's rate, volume 255, pan 128 (centre), priority 128. Null outputs are
// skipped.
[[nodiscard]] bool FSOUND_Sample_GetDefaults(FSOUND_SAMPLE* sample, int32_t* frequency,
                                             int32_t* volume, int32_t* pan, int32_t* priority);
// What later plays start with; values out of range are taken as the nearest in range when mixed
// (a frequency of 0 or below is silent and holds the voice still).
[[nodiscard]] bool FSOUND_Sample_SetDefaults(FSOUND_SAMPLE* sample, int32_t frequency,
                                             int32_t volume, int32_t pan, int32_t priority);
// FSOUND_LOOP_NORMAL or FSOUND_LOOP_OFF, for later plays.
[[nodiscard]] bool FSOUND_Sample_SetMode(FSOUND_SAMPLE* sample, uint32_t mode);

// Starts the sample on a free voice (`channel` must be FSOUND_FREE) and returns the channel
// handle; negative when no voice is free. A handle controls that one play only: once it has
// ended or was stopped, FSOUND_IsPlaying is false and the setters do nothing, returning false.
[[nodiscard]] int32_t FSOUND_PlaySound(int32_t channel, FSOUND_SAMPLE* sample);
[[nodiscard]] bool FSOUND_StopSound(int32_t channel);
[[nodiscard]] bool FSOUND_SetPaused(int32_t channel, bool paused);
[[nodiscard]] bool FSOUND_SetFrequency(int32_t channel, int32_t frequency);
[[nodiscard]] bool FSOUND_SetVolume(int32_t channel, int32_t volume);  // 0..255
[[nodiscard]] bool FSOUND_SetPan(int32_t channel, int32_t pan);        // 0 left, 255 right
// There is no 3D placement: the attributes of a playing channel are accepted and not heard.
[[nodiscard]] bool FSOUND_3D_SetAttributes(int32_t channel, const float* position,
                                           const float* velocity);
// True while the play runs, paused included.
bool FSOUND_IsPlaying(int32_t channel);

// A file streamed while it plays, told by content: Ogg Vorbis decoded as it goes, WAV decoded at
// open, MP2, MP3, WMA and ASF resampled to the mixing rate and decoded ahead of the output on a
// thread of the stream's own. The mode's format bits are decided by the file, except for a
// file named *.raw (any case), which holds headerless PCM data: little-endian at 44100 Hz, 8
// bits for FSOUND_8BITS (else 16), stereo for FSOUND_STEREO (else mono), unsigned for
// FSOUND_UNSIGNED (else signed); the bits of FSOUND_16BITS, FSOUND_MONO and FSOUND_SIGNED win
// over those. Plays once. Null on failure.
[[nodiscard]] FSOUND_STREAM* FSOUND_Stream_OpenFile(const char* name, uint32_t mode,
                                                    int32_t memlength);
// The layout FSOUND_Stream_OpenFile reads a file of this path with, under the mode; nothing
// for a path not named *.raw.
std::optional<RawLayout> raw_stream_layout(const std::string& path, uint32_t mode);
// A stream over frames that the caller decodes (a movie's sound track), handled like a file
// stream from then on; the source is read on the output thread. Null while the output is closed
// and for a source that is not one or two channels at a positive rate.
[[nodiscard]] FSOUND_STREAM* open_source_stream(PcmSource source);
// Plays the stream from its beginning on a free voice (`channel` must be FSOUND_FREE), ending its
// earlier play; the channel handle, negative when no voice is free.
[[nodiscard]] int32_t FSOUND_Stream_Play(int32_t channel, FSOUND_STREAM* stream);
// Ends its play and rewinds it.
[[nodiscard]] bool FSOUND_Stream_Stop(FSOUND_STREAM* stream);
[[nodiscard]] bool FSOUND_Stream_Close(FSOUND_STREAM* stream);

// A music module or a MIDI file, told by content. Songs play through once. Null on failure.
[[nodiscard]] FMUSIC_MODULE* FMUSIC_LoadSong(const char* name);
[[nodiscard]] bool FMUSIC_FreeSong(FMUSIC_MODULE* song);
// From the beginning, unpaused, whether playing, stopped or ended.
[[nodiscard]] bool FMUSIC_PlaySong(FMUSIC_MODULE* song);
[[nodiscard]] bool FMUSIC_StopSong(FMUSIC_MODULE* song);
[[nodiscard]] bool FMUSIC_SetPaused(FMUSIC_MODULE* song, bool paused);
[[nodiscard]] bool FMUSIC_SetMasterVolume(FMUSIC_MODULE* song, int32_t volume);  // 0..256
// True once the song has ended or was stopped, and before it is first played.
bool FMUSIC_IsFinished(FMUSIC_MODULE* song);

// CD audio: these machines have no CD drive, so every call fails (false) and plays nothing.
[[nodiscard]] bool FSOUND_CD_Play(int32_t drive, int32_t track);
[[nodiscard]] bool FSOUND_CD_Stop(int32_t drive);
[[nodiscard]] bool FSOUND_CD_SetPaused(int32_t drive, bool paused);
[[nodiscard]] bool FSOUND_CD_SetPlayMode(int32_t drive, int32_t mode);
[[nodiscard]] bool FSOUND_CD_SetVolume(int32_t drive, int32_t volume);

}  // namespace os
