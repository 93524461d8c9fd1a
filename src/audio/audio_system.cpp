/*
 * Loads samples into Sounds held by a handle set and plays them through pooled SoundChannel
 * objects. It plays music files through StreamChannel or MusicChannel objects cached by file name,
 * and CD tracks through one CD channel. Every channel object is made by make, which appends it to
 * channels, so each one lives until the AudioSystem is destroyed; the pool slots and cache entries
 * only borrow those pointers. Sound::play hands over any pending defaults, then asks the system to
 * start the sample and wrap the new voice in a pooled channel.
 */
#include "audio/audio_system.h"

#include <string_view>

#include "platform/device_calls.h"

using namespace os;

namespace {

constexpr uint32_t kSampleMode2d = FSOUND_2D | FSOUND_SIGNED | FSOUND_MONO | FSOUND_16BITS;
constexpr uint32_t kSampleMode3d = FSOUND_FORCEMONO | FSOUND_SIGNED | FSOUND_MONO | FSOUND_16BITS;
static_assert(kSampleMode2d == 0x2130 && kSampleMode3d == 0x40130);

// Music names that are streamed; everything else loads as a music module or MIDI song. The
// search is case-sensitive and anywhere in the name.
bool is_streamed(std::string_view name) {
  // Matching is by substring, so "song.mp3.bak" is streamed while "SONG.MP3" is not.
  for (std::string_view ext : {".raw", ".wav", ".mp2", ".mp3", ".ogg", ".wma", ".asf"})
    if (name.find(ext) != std::string_view::npos) return true;
  return false;
}

}  // namespace

// The defaults read here already match the sample, which is why defaultsApplied starts at 1.
Sound::Sound(AudioSystem* o, FSOUND_SAMPLE* sample) : owner(o), kitSample(sample) {
  (void)FSOUND_Sample_GetDefaults(kitSample, &rate, &volume, &pan, &priority);  // a loaded sample
}

Sound::~Sound() { FSOUND_Sample_Free(kitSample); }

void Sound::applyDefaults() {
  // Only a setter clears the flag, so repeated plays write the defaults at most once per change.
  if (defaultsApplied) return;
  (void)FSOUND_Sample_SetDefaults(kitSample, rate, volume, pan, priority);  // ours, live
  defaultsApplied = 1;
}

Channel* Sound::play() {
  applyDefaults();
  return owner->playSample(kitSample);
}

void Sound::setLoop(bool loop) {
  (void)FSOUND_Sample_SetMode(kitSample,
                              loop ? FSOUND_LOOP_NORMAL : FSOUND_LOOP_OFF);  // ours, live
}

// The setters only record a value and clear the flag; the next play hands it over through
// applyDefaults.
void Sound::setPitch(int32_t hz) {
  rate = hz;
  defaultsApplied = 0;
}

void Sound::setVolume(float v) {
  volume = kit_volume(v);
  defaultsApplied = 0;
}

void Sound::setPan(float p) {
  pan = kit_pan(p);
  defaultsApplied = 0;
}

template <typename C, typename... A>
C* AudioSystem::make(A&&... args) {
  auto channel = std::make_unique<C>(std::forward<A>(args)...);
  C* p = channel.get();
  channels.push_back(std::move(channel));
  return p;
}

// The pool starts as empty slots, which allocChannel fills with objects only when it reaches them.
AudioSystem::AudioSystem(PlatformRuntime* o) : owner(o), pool(kInitialPoolSlots, nullptr) {
  cdChannel = make<CDChannel>();
}

AudioSystem::~AudioSystem() {
  while (!channels.empty()) channels.pop_back();
  sounds.clear();
  pool.clear();
  musicCache.clear();
  // Runs last, so the Sound, stream and song destructors above release their handles while the
  // sound system is still open.
  FSOUND_Close();
}

Sound* AudioSystem::loadSound(const std::string& name, bool is3d) {
  FSOUND_SAMPLE* sample =
      FSOUND_Sample_Load(FSOUND_FREE, name.c_str(), is3d ? kSampleMode3d : kSampleMode2d, 0);
  if (!sample) return nullptr;
  return sounds.add(std::make_unique<Sound>(this, sample));
}

Sound* AudioSystem::verifySound(Sound* sound) const { return sounds.find(sound); }

void AudioSystem::freeSound(Sound* sound) { sounds.take(sound); }

Channel* AudioSystem::playSample(FSOUND_SAMPLE* sample) {
  const int32_t kitChannel = FSOUND_PlaySound(FSOUND_FREE, sample);
  if (kitChannel < 0) return nullptr;
  return allocChannel(kitChannel);
}

// Scans round-robin from poolCursor and visits each slot at most once. An empty slot gets a new
// object, and a slot whose voice has stopped is reused. For example, with 4 slots, poolCursor 3
// and slot 3 busy but slot 0 idle, the scan takes slot 0 and leaves poolCursor at 1. If all 4096
// slots are busy, the pool grows to 8192, slot 4096 is taken and poolCursor becomes 4097.
SoundChannel* AudioSystem::allocChannel(int32_t kitChannel) {
  const uint32_t size = static_cast<uint32_t>(pool.size());
  SoundChannel* taken = nullptr;
  for (uint32_t visited = 0; visited < size && !taken; ++visited) {
    SoundChannel*& slot = pool[poolCursor];
    if (!slot)
      taken = slot = make<SoundChannel>();
    else if (!slot->isPlaying())
      taken = slot;
    if (++poolCursor == size) poolCursor = 0;
  }
  if (!taken) {
    // Every object is busy: double the pool and take the first new slot.
    pool.resize(static_cast<size_t>(size) * 2, nullptr);
    taken = pool[size] = make<SoundChannel>();
    poolCursor = size + 1;
  }
  // A reused object is rebound here, so an older handle to it now drives this new voice.
  taken->kitChannel = kitChannel;
  return taken;
}

Channel* AudioSystem::playMusic(const std::string& name, int32_t streamMode) {
  // A name seen before restarts its cached channel and returns the same object.
  if (auto hit = musicCache.find(name); hit != musicCache.end()) {
    hit->second->play();
    return hit->second;
  }
  MusicCacheChannel* channel;
  if (is_streamed(name)) {
    FSOUND_STREAM* stream =
        FSOUND_Stream_OpenFile(name.c_str(), static_cast<uint32_t>(streamMode), 0);
    if (!stream) return nullptr;
    channel = make<StreamChannel>(stream, FSOUND_Stream_Play(FSOUND_FREE, stream));
  } else {
    FMUSIC_MODULE* song = FMUSIC_LoadSong(name.c_str());
    if (!song) return nullptr;
    channel = make<MusicChannel>(song);
    (void)FMUSIC_PlaySong(song);  // just loaded
  }
  // Only successful loads reach the cache, so a name that fails is tried again on each call.
  musicCache.emplace(name, channel);
  return channel;
}

Channel* AudioSystem::playCDTrack(int32_t track, int32_t mode) {
  cdChannel->playTrack(track, mode);
  return cdChannel;
}

extern const AudioCalls kAudioCalls = {
    [](PlatformRuntime* runtime) { return new AudioSystem(runtime); },
    [](AudioSystem* system) { delete system; },
};
