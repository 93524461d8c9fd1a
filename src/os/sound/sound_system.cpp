/*
 * Carries the FSOUND and FMUSIC calls over to one Mixer. A process-wide SoundSystem holds the
 * mixer, the SDL output device and maps that own every sample, stream and song, keyed by the very
 * pointer handed to the program, so each call first looks its pointer up and ignores one that is
 * not there. FSOUND_Init opens a device whose callback renders the mixer on SDL's thread;
 * sound_open_pulled instead makes a mixer with no device, and sound_pull renders it on the
 * caller's thread. Nothing loads before one of them succeeds, and FSOUND_Close closes the device
 * before it frees the objects and the mixer. Decoding, synthesis and their cleanup run under
 * library precision.
 */
#include "os/sound/sound_system.h"

#include <SDL2/SDL.h>
#include <dlfcn.h>
#include <strings.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>

#include "base/fpu.h"
#include "os/decoders/decoders.h"
#include "os/files/path_resolver.h"
#include "os/process/end_requests.h"
#include "os/process/threads.h"
#include "os/sound/mixer.h"
#include "os/sound/sound_decoders.h"

namespace os {

// The program holds pointers to these three wrappers; the maps in SoundSystem own them, and the
// mixer works on the inner mix member.
struct FSOUND_SAMPLE {
  MixSample mix;
};
struct FSOUND_STREAM {
  explicit FSOUND_STREAM(PcmSource s) : mix(std::move(s)) {}
  MixStream mix;
};
struct FMUSIC_MODULE {
  explicit FMUSIC_MODULE(SongSource s) : mix(std::move(s)) {}
  MixSong mix;
};

namespace {

// Device 0 means no SDL output: either nothing is open or the mixer is pulled. A program pointer
// is valid exactly while it is a key in its map.
struct SoundSystem {
  HWND window = 0;
  SDL_AudioDeviceID device = 0;
  std::unique_ptr<Mixer> mixer;
  std::map<FSOUND_SAMPLE*, std::unique_ptr<FSOUND_SAMPLE>> samples;
  std::map<FSOUND_STREAM*, std::unique_ptr<FSOUND_STREAM>> streams;
  std::map<FMUSIC_MODULE*, std::unique_ptr<FMUSIC_MODULE>> songs;
  bool alsaQuieted = false;
  bool toldNoDevice = false;
};

// A function-local static, built on the first call.
SoundSystem& sys() {
  static SoundSystem s;
  return s;
}

// The decoders and synthesisers are ordinary library code: they run at the C library's
// precision, not the program's 24 bits.
using LibraryPrecision = fpu::DoublePrecision;

// Looks the pointer up without dereferencing it, so a freed or foreign pointer comes back null.
template <typename T>
T* live(std::map<T*, std::unique_ptr<T>>& set, T* p) {
  return p && set.count(p) ? p : nullptr;
}

// Runs `act` on a live song, at library precision (a song's synthesiser may run); false for
// anything else.
template <typename F>
bool with_song(FMUSIC_MODULE* song, F&& act) {
  SoundSystem& s = sys();
  if (!live(s.songs, song)) return false;
  // Set for the rest of this call, so it covers act.
  LibraryPrecision precision;
  act(*s.mixer, song);
  return true;
}

// Length is in bytes of 16-bit stereo, four bytes a frame: 4096 bytes give 1024 frames.
void SDLCALL output(void* mixer, Uint8* stream, int length) {
  // SDL's thread took the control word of the thread that opened the device.
  static thread_local bool started = false;
  if (!started) {
    // thread_local keeps the flag per thread, so this runs on the first callback of each output
    // thread only.
    enter_thread(nullptr);
    started = true;
  }
  bool rendered = false;
  run_thread_body([&] {
    static_cast<Mixer*>(mixer)->render(reinterpret_cast<int16_t*>(stream),
                                       static_cast<size_t>(length) / (2 * sizeof(int16_t)));
    rendered = true;
  });
  // When the render did not reach its end, the device gets silence instead of whatever the buffer
  // held.
  if (!rendered) std::memset(stream, 0, static_cast<size_t>(length));
}

// Matches ALSA's handler signature and ignores every message.
void silent_alsa_error(const char*, int, const char*, int, const char*, ...) {}

// Without a sound card the ALSA library explains on standard error, in eight lines, why its
// default device does not open. SDL loads that library at run time; loaded here first, and kept
// loaded, it holds a handler that says nothing. Where it is missing there is nothing to quiet.
void quiet_alsa(SoundSystem& s) {
  if (s.alsaQuieted) return;
  // Set before trying, so a missing library is not looked for again.
  s.alsaQuieted = true;
  // Never closed, so the quiet handler stays installed for SDL's later load of the same library.
  void* alsa = dlopen("libasound.so.2", RTLD_NOW | RTLD_LOCAL);
  if (alsa == nullptr) return;
  using Handler = void (*)(const char*, int, const char*, int, const char*, ...);
  if (auto set = reinterpret_cast<int (*)(Handler)>(dlsym(alsa, "snd_lib_error_set_handler")))
    set(silent_alsa_error);
}

// The one line about a missing device, once per process; the program runs on without sound.
void tell_no_device(SoundSystem& s) {
  if (s.toldNoDevice) return;
  s.toldNoDevice = true;
  std::fprintf(stderr, "No audio device (%s): running without sound\n", SDL_GetError());
}

// A null name gives an empty path, which every caller treats as failure.
std::string program_path(const char* name) { return name ? resolve_path(name) : std::string(); }

FSOUND_STREAM* add_stream(PcmSource source) {
  // Moving the unique_ptr into the map leaves the object where it is, so p stays valid.
  auto stream = std::make_unique<FSOUND_STREAM>(std::move(source));
  FSOUND_STREAM* p = stream.get();
  sys().streams.emplace(p, std::move(stream));
  return p;
}

}  // namespace

// Only a name whose last dot comes after its last slash, followed by ".raw" in any case:
// "music/a.RAW" qualifies, "dir.raw/x" does not. When both flags of a pair are set, 16 bits, mono
// and signed win.
std::optional<RawLayout> raw_stream_layout(const std::string& path, uint32_t mode) {
  const size_t dot = path.rfind('.');
  if (dot == std::string::npos || path.find('/', dot) != std::string::npos ||
      strcasecmp(path.c_str() + dot, ".raw") != 0)
    return std::nullopt;
  RawLayout raw;
  raw.bits = (mode & FSOUND_8BITS) && !(mode & FSOUND_16BITS) ? 8 : 16;
  raw.channels = (mode & FSOUND_STEREO) && !(mode & FSOUND_MONO) ? 2 : 1;
  raw.isSigned = !(mode & FSOUND_UNSIGNED) || (mode & FSOUND_SIGNED);
  return raw;
}

bool FSOUND_SetHWND(HWND window) {
  sys().window = window;
  return true;
}

// Fails when already initialised or given a non-positive rate or voice count; flags are not read.
bool FSOUND_Init(int32_t mixrate, int32_t channels, uint32_t flags) {
  SoundSystem& s = sys();
  if (s.mixer || mixrate <= 0 || channels <= 0) return false;
  // Before SDL_InitSubSystem, which is where SDL may load ALSA.
  quiet_alsa(s);
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
    tell_no_device(s);
    return false;
  }
  // Built before the device so its address can be the callback's userdata; moving it into s.mixer
  // later keeps that address.
  auto mixer = std::make_unique<Mixer>(mixrate, channels);
  SDL_AudioSpec want{};
  want.freq = mixrate;
  want.format = AUDIO_S16SYS;
  want.channels = 2;
  // Asks for 1024 frames a callback.
  want.samples = 1024;
  want.callback = output;
  want.userdata = mixer.get();
  SDL_AudioSpec have;
  // SDL converts to whatever the device takes, so the mixer always sees what it asked for.
  s.device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
  if (s.device == 0) {
    tell_no_device(s);
    // Undoes the subsystem start, so a later FSOUND_Init starts from scratch.
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return false;
  }
  s.mixer = std::move(mixer);
  // The device starts paused; unpausing starts the callbacks only now that s.mixer is in place.
  SDL_PauseAudioDevice(s.device, 0);
  return true;
}

// Leaves device at 0, the mark of pulled mode that sound_pull checks.
bool sound_open_pulled(int32_t mixrate, int32_t channels) {
  SoundSystem& s = sys();
  if (s.mixer || mixrate <= 0 || channels <= 0) return false;
  s.mixer = std::make_unique<Mixer>(mixrate, channels);
  return true;
}

bool sound_pull(int16_t* stereo, size_t frames) {
  SoundSystem& s = sys();
  // Refuses while an SDL device is rendering the same mixer.
  if (!s.mixer || s.device != 0) return false;
  LibraryPrecision precision;
  s.mixer->render(stereo, frames);
  return true;
}

void FSOUND_Close() {
  SoundSystem& s = sys();
  if (!s.mixer) return;
  const bool pulled = s.device == 0;
  // Closed first, so no render runs while the objects below are freed.
  if (!pulled) SDL_CloseAudioDevice(s.device);  // waits for the output thread to leave the mixer
  s.device = 0;
  // Covers the destructors of songs and streams, which release decoders and synthesisers.
  LibraryPrecision precision;
  s.songs.clear();
  s.streams.clear();
  s.samples.clear();
  s.mixer.reset();
  if (!pulled) SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

FSOUND_SAMPLE* FSOUND_Sample_Load(int32_t index, const char* name, uint32_t mode,
                                  int32_t memlength) {
  SoundSystem& s = sys();
  // Only a free channel index and a file name (memlength 0) are accepted.
  if (!s.mixer || index != FSOUND_FREE || memlength != 0) return nullptr;
  const std::string path = program_path(name);
  if (path.empty()) return nullptr;
  LibraryPrecision precision;
  std::optional<PcmBuffer> pcm = decode_sound_file(path);
  // The second decoder is tried whenever WAV or Vorbis decoding gives nothing.
  if (!pcm) pcm = decode_compressed_sound(path);
  if (!pcm) return nullptr;
  if (mode & FSOUND_FORCEMONO) mix_to_mono(*pcm);
  auto sample = std::make_unique<FSOUND_SAMPLE>();
  // The default play frequency starts as the decoded rate.
  sample->mix.frequency = pcm->rate;
  sample->mix.pcm = std::move(*pcm);
  // LOOP_OFF overrides LOOP_NORMAL.
  sample->mix.loop = (mode & FSOUND_LOOP_NORMAL) && !(mode & FSOUND_LOOP_OFF);
  FSOUND_SAMPLE* p = sample.get();
  s.samples.emplace(p, std::move(sample));
  return p;
}

void FSOUND_Sample_Free(FSOUND_SAMPLE* sample) {
  SoundSystem& s = sys();
  if (!live(s.samples, sample)) return;
  // Ends every voice of it first, so none reads its PCM after the erase.
  s.mixer->stopSample(sample->mix);
  s.samples.erase(sample);
}

// Null out-pointers are skipped.
bool FSOUND_Sample_GetDefaults(FSOUND_SAMPLE* sample, int32_t* frequency, int32_t* volume,
                               int32_t* pan, int32_t* priority) {
  if (!live(sys().samples, sample)) return false;
  const MixSample& m = sample->mix;
  if (frequency) *frequency = m.frequency;
  if (volume) *volume = m.volume;
  if (pan) *pan = m.pan;
  if (priority) *priority = m.priority;
  return true;
}

// Stored unchecked; voices started later take them, playing ones keep theirs.
bool FSOUND_Sample_SetDefaults(FSOUND_SAMPLE* sample, int32_t frequency, int32_t volume,
                               int32_t pan, int32_t priority) {
  if (!live(sys().samples, sample)) return false;
  MixSample& m = sample->mix;
  m.frequency = frequency;
  m.volume = volume;
  m.pan = pan;
  m.priority = priority;
  return true;
}

// Only the loop bits count: LOOP_OFF wins, and neither leaves loop as it was.
bool FSOUND_Sample_SetMode(FSOUND_SAMPLE* sample, uint32_t mode) {
  if (!live(sys().samples, sample)) return false;
  if (mode & FSOUND_LOOP_OFF)
    sample->mix.loop = false;
  else if (mode & FSOUND_LOOP_NORMAL)
    sample->mix.loop = true;
  return true;
}

int32_t FSOUND_PlaySound(int32_t channel, FSOUND_SAMPLE* sample) {
  SoundSystem& s = sys();
  // A live sample implies a mixer: samples are only added while one exists, and FSOUND_Close
  // clears them before dropping it.
  if (channel != FSOUND_FREE || !live(s.samples, sample)) return -1;
  return s.mixer->play(sample->mix);
}

// The mixer check lets these calls come before FSOUND_Init; a stale handle gives false.
bool FSOUND_StopSound(int32_t channel) { return sys().mixer && sys().mixer->stop(channel); }

bool FSOUND_SetPaused(int32_t channel, bool paused) {
  return sys().mixer && sys().mixer->setPaused(channel, paused);
}

bool FSOUND_SetFrequency(int32_t channel, int32_t frequency) {
  return sys().mixer && sys().mixer->setFrequency(channel, frequency);
}

bool FSOUND_SetVolume(int32_t channel, int32_t volume) {
  return sys().mixer && sys().mixer->setVolume(channel, volume);
}

bool FSOUND_SetPan(int32_t channel, int32_t pan) {
  return sys().mixer && sys().mixer->setPan(channel, pan);
}

// The positions are ignored; the result only reports whether the channel plays.
bool FSOUND_3D_SetAttributes(int32_t channel, const float*, const float*) {
  return FSOUND_IsPlaying(channel);
}

bool FSOUND_IsPlaying(int32_t channel) { return sys().mixer && sys().mixer->isPlaying(channel); }

FSOUND_STREAM* FSOUND_Stream_OpenFile(const char* name, uint32_t mode, int32_t memlength) {
  SoundSystem& s = sys();
  if (!s.mixer || memlength != 0) return nullptr;
  const std::string path = program_path(name);
  if (path.empty()) return nullptr;
  LibraryPrecision precision;
  const std::optional<RawLayout> raw = raw_stream_layout(path, mode);
  // A .raw name is decoded with its layout alone and gets no second try; others try WAV or Vorbis,
  // then the compressed-sound decoder without a layout.
  std::optional<PcmSource> source =
      raw ? open_compressed_sound(path, s.mixer->rate(), &*raw) : open_sound_stream(path);
  if (!source && !raw) source = open_compressed_sound(path, s.mixer->rate());
  return source ? add_stream(std::move(*source)) : nullptr;
}

FSOUND_STREAM* open_source_stream(PcmSource source) {
  // Rejects channel counts outside 1 to 2 and non-positive rates.
  if (!sys().mixer || source.channels < 1 || source.channels > 2 || source.rate <= 0)
    return nullptr;
  return add_stream(std::move(source));
}

int32_t FSOUND_Stream_Play(int32_t channel, FSOUND_STREAM* stream) {
  SoundSystem& s = sys();
  if (channel != FSOUND_FREE || !live(s.streams, stream)) return -1;
  // Play rewinds the stream, which may run its decoder.
  LibraryPrecision precision;
  return s.mixer->play(stream->mix);
}

bool FSOUND_Stream_Stop(FSOUND_STREAM* stream) {
  SoundSystem& s = sys();
  if (!live(s.streams, stream)) return false;
  LibraryPrecision precision;
  s.mixer->stopStream(stream->mix);
  return true;
}

bool FSOUND_Stream_Close(FSOUND_STREAM* stream) {
  SoundSystem& s = sys();
  if (!live(s.streams, stream)) return false;
  LibraryPrecision precision;
  // Stopped before the erase, so no voice keeps a pointer to the freed stream.
  s.mixer->stopStream(stream->mix);
  s.streams.erase(stream);
  return true;
}

FMUSIC_MODULE* FMUSIC_LoadSong(const char* name) {
  SoundSystem& s = sys();
  if (!s.mixer) return nullptr;
  const std::string path = program_path(name);
  if (path.empty()) return nullptr;
  LibraryPrecision precision;
  std::optional<SongSource> source = load_song(path, s.mixer->rate());
  if (!source) return nullptr;
  auto song = std::make_unique<FMUSIC_MODULE>(std::move(*source));
  FMUSIC_MODULE* p = song.get();
  s.songs.emplace(p, std::move(song));
  return p;
}

bool FMUSIC_FreeSong(FMUSIC_MODULE* song) {
  // Stopped first so the mixer drops it from its playing songs; after the erase p is freed and
  // with_song touches it no more.
  return with_song(song, [](Mixer& m, FMUSIC_MODULE* p) {
    m.stopSong(p->mix);
    sys().songs.erase(p);
  });
}

bool FMUSIC_PlaySong(FMUSIC_MODULE* song) {
  return with_song(song, [](Mixer& m, FMUSIC_MODULE* p) { m.playSong(p->mix); });
}

bool FMUSIC_StopSong(FMUSIC_MODULE* song) {
  return with_song(song, [](Mixer& m, FMUSIC_MODULE* p) { m.stopSong(p->mix); });
}

bool FMUSIC_SetPaused(FMUSIC_MODULE* song, bool paused) {
  return with_song(song, [paused](Mixer& m, FMUSIC_MODULE* p) { m.pauseSong(p->mix, paused); });
}

bool FMUSIC_SetMasterVolume(FMUSIC_MODULE* song, int32_t volume) {
  return with_song(song, [volume](Mixer& m, FMUSIC_MODULE* p) { m.setSongVolume(p->mix, volume); });
}

bool FMUSIC_IsFinished(FMUSIC_MODULE* song) {
  SoundSystem& s = sys();
  // An unknown or freed pointer counts as finished.
  return !live(s.songs, song) || s.mixer->songFinished(song->mix);
}

// There is no CD playback: every CD call fails.
bool FSOUND_CD_Play(int32_t, int32_t) { return false; }
bool FSOUND_CD_Stop(int32_t) { return false; }
bool FSOUND_CD_SetPaused(int32_t, bool) { return false; }
bool FSOUND_CD_SetPlayMode(int32_t, int32_t) { return false; }
bool FSOUND_CD_SetVolume(int32_t, int32_t) { return false; }

}  // namespace os
