#pragma once
#include <cstdint>

#include "core/conversions.h"
#include "os/sound/sound_system.h"

// The sound system's scales: volume 0.0..1.0 and pan -1.0..1.0 become 0..255, truncated toward
// zero and never clamped (0.5 gives 127, a pan of 0.0 gives 127).
inline int32_t kit_volume(float volume) { return float_to_int(volume * 255.0f); }
inline int32_t kit_pan(float pan) { return float_to_int((pan + 1.0f) * 127.5f); }

// Something playing that the program holds by a channel handle (the object's address).
class Channel {
 public:
  virtual ~Channel() = default;
  virtual void stop() = 0;
  virtual void setPaused(bool paused) = 0;
  virtual void setPitch(int32_t hz) = 0;
  virtual void setVolume(float volume) = 0;  // 0.0 silent .. 1.0 full
  virtual void setPan(float pan) = 0;        // -1.0 left .. 1.0 right
  virtual void set3d(const float position[3], const float velocity[3]) = 0;
  virtual bool isPlaying() = 0;
};

// The kinds the music cache holds; it restarts them when their file is played again.
class MusicCacheChannel : public Channel {
 public:
  // Starts again from the beginning.
  virtual void play() = 0;
};

// CD audio on drive 0, the one channel for every track.
class CDChannel final : public Channel {
 public:
  void stop() override;
  void setPaused(bool paused) override;
  void setPitch(int32_t) override {}
  void setVolume(float volume) override;
  void setPan(float) override {}
  void set3d(const float*, const float*) override {}
  // A program cannot see a CD track end.
  bool isPlaying() override { return true; }

  // Mode 2 loops the track, 3 continues with the following tracks, anything else plays it once.
  void playTrack(int32_t track, int32_t mode);
};

// One voice of a sample; the pool hands the same object out again for later voices.
class SoundChannel final : public Channel {
 public:
  void stop() override;
  void setPaused(bool paused) override;
  void setPitch(int32_t hz) override;
  void setVolume(float volume) override;
  void setPan(float pan) override;
  void set3d(const float position[3], const float velocity[3]) override;
  bool isPlaying() override;

  int32_t kitChannel = -1;
};

// A streamed music file.
class StreamChannel final : public MusicCacheChannel {
 public:
  StreamChannel(os::FSOUND_STREAM* stream, int32_t channel)
      : kitStream(stream), kitChannel(channel) {}
  ~StreamChannel() override;
  StreamChannel(const StreamChannel&) = delete;
  StreamChannel& operator=(const StreamChannel&) = delete;
  void stop() override;
  void setPaused(bool paused) override;
  void setPitch(int32_t hz) override;
  void setVolume(float volume) override;
  void setPan(float pan) override;
  void set3d(const float*, const float*) override {}
  bool isPlaying() override;
  void play() override;

  os::FSOUND_STREAM* kitStream;
  int32_t kitChannel;
};

// A music module or MIDI song.
class MusicChannel final : public MusicCacheChannel {
 public:
  explicit MusicChannel(os::FMUSIC_MODULE* song) : kitSong(song) {}
  ~MusicChannel() override;
  MusicChannel(const MusicChannel&) = delete;
  MusicChannel& operator=(const MusicChannel&) = delete;
  void stop() override;
  void setPaused(bool paused) override;
  void setPitch(int32_t) override {}
  void setVolume(float volume) override;
  void setPan(float) override {}
  void set3d(const float*, const float*) override {}
  bool isPlaying() override;
  void play() override;

  os::FMUSIC_MODULE* kitSong;
};
