#pragma once
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "audio/channels.h"
#include "base/handle_set.h"
#include "os/sound/sound_system.h"

class PlatformRuntime;
class AudioSystem;

// A loaded sample and the defaults its next play hands to the sound system.
class Sound {
 public:
  // Takes the sample's defaults from the sound system.
  Sound(AudioSystem* owner, os::FSOUND_SAMPLE* sample);
  // Frees the sample, which ends its voices.
  ~Sound();
  Sound(const Sound&) = delete;
  Sound& operator=(const Sound&) = delete;

  // Hands the four defaults over when a setter changed them since.
  void applyDefaults();
  // A channel, or null when no voice is free.
  Channel* play();
  // For later plays; handed over at once.
  void setLoop(bool loop);
  // These three change only the defaults of later plays.
  void setPitch(int32_t hz);
  void setVolume(float volume);
  void setPan(float pan);

  AudioSystem* owner;
  uint8_t defaultsApplied = 1;
  int32_t rate = 0;
  int32_t volume = 0;
  int32_t pan = 0;
  int32_t priority = 0;
  os::FSOUND_SAMPLE* kitSample;
};

// The one owner of every sound and channel. Channel objects live until it is destroyed, so a
// channel handle never dangles while audio is open.
class AudioSystem {
 public:
  static constexpr size_t kInitialPoolSlots = 4096;

  explicit AudioSystem(PlatformRuntime* owner);
  // Deletes the channels (last made first) and the sounds, then closes the sound system.
  ~AudioSystem();
  AudioSystem(const AudioSystem&) = delete;
  AudioSystem& operator=(const AudioSystem&) = delete;

  // Null when the file cannot be loaded.
  Sound* loadSound(const std::string& name, bool is3d);
  // The sound when it is live, else null.
  Sound* verifySound(Sound* sound) const;
  // Ignores anything but a live sound.
  void freeSound(Sound* sound);
  // Null when the sound system has no free voice.
  Channel* playSample(os::FSOUND_SAMPLE* sample);
  // A pooled channel object for a voice just started; never null.
  SoundChannel* allocChannel(int32_t kitChannel);
  // The channel made for this file name before (restarted), or a new one; null on failure.
  Channel* playMusic(const std::string& name, int32_t streamMode);
  // Always the CD channel.
  Channel* playCDTrack(int32_t track, int32_t mode);

  PlatformRuntime* owner;
  HandleSet<Sound> sounds;
  std::vector<std::unique_ptr<Channel>> channels;  // in creation order, the CD channel first
  std::vector<SoundChannel*> pool;                 // null: an empty slot
  uint32_t poolCursor = 0;
  std::map<std::string, MusicCacheChannel*> musicCache;  // by exact file name
  CDChannel* cdChannel;

 private:
  template <typename C, typename... A>
  C* make(A&&... args);
};

// The platform runtime's calls on this device (platform/device_calls.h), handed over by the host.
struct AudioCalls;
extern const AudioCalls kAudioCalls;
