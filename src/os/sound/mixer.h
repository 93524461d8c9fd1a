#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

#include "os/decoders/decoded_sound.h"

// The software mixer behind the sound system: a fixed set of voices that play samples and
// streams, plus songs that render themselves, mixed into 16-bit stereo at one rate. Every public
// operation locks, so the program thread may call while the output thread renders.
namespace os {

// A loaded sample and the settings each new voice of it starts with.
struct MixSample {
  PcmBuffer pcm;
  int32_t frequency = 44100;
  int32_t volume = 255;  // 0..255
  int32_t pan = 128;     // 0 left .. 255 right
  int32_t priority = 128;
  bool loop = false;
};

// A stream: frames pulled from its source as its voice plays, through a small window.
struct MixStream {
  explicit MixStream(PcmSource s) : source(std::move(s)) {}
  PcmSource source;
  // Mixer state: the decoded frames [windowStart, windowStart + windowFrames).
  std::vector<int16_t> window;
  uint64_t windowStart = 0;
  size_t windowFrames = 0;
  bool sourceDone = false;
  bool faulted = false;  // its decoder faulted: it gives no more frames
  int32_t handle = -1;   // the voice it last started on
};

struct MixSong {
  explicit MixSong(SongSource s) : source(std::move(s)) {}
  SongSource source;
  bool playing = false;
  bool paused = false;
  bool finished = true;
  bool faulted = false;  // its player faulted: it renders no more
  int32_t volume = 256;  // 0..256
};

class Mixer {
 public:
  Mixer(int32_t rate, int32_t voiceCount);
  Mixer(const Mixer&) = delete;
  Mixer& operator=(const Mixer&) = delete;

  int32_t rate() const { return rate_; }

  // A handle names one play on one voice: once that play has ended or was stopped, the handle
  // reports not playing and its setters do nothing. -1 when every voice is busy.
  [[nodiscard]] int32_t play(const MixSample& sample);
  // Starts the stream from its beginning, ending its earlier play first.
  [[nodiscard]] int32_t play(MixStream& stream);

  // False for a handle whose play is over.
  [[nodiscard]] bool stop(int32_t handle);
  [[nodiscard]] bool setPaused(int32_t handle, bool paused);
  [[nodiscard]] bool setFrequency(int32_t handle, int32_t hz);
  [[nodiscard]] bool setVolume(int32_t handle, int32_t volume);
  [[nodiscard]] bool setPan(int32_t handle, int32_t pan);
  // Paused plays count as playing.
  bool isPlaying(int32_t handle);

  // Ends every play of the sample (before it is freed).
  void stopSample(const MixSample& sample);
  // Ends the stream's play and rewinds it (also before it is freed).
  void stopStream(MixStream& stream);

  // Starts the song from its beginning, unpaused.
  void playSong(MixSong& song);
  // Stops it; it then counts as finished. Also before a song is freed.
  void stopSong(MixSong& song);
  void pauseSong(MixSong& song, bool paused);
  void setSongVolume(MixSong& song, int32_t volume);
  bool songFinished(MixSong& song);

  // Mixes the next `frames` stereo frames.
  void render(int16_t* stereo, size_t frames);

 private:
  struct Voice {
    uint32_t serial = 0;
    bool active = false;
    bool paused = false;
    const MixSample* sample = nullptr;
    MixStream* stream = nullptr;
    uint64_t position = 0;  // source frames, 32.32 fixed point
    int32_t frequency = 0;
    int32_t volume = 255;
    int32_t pan = 128;
    bool loop = false;
  };

  Voice* find(int32_t handle);
  // Applies `change` to the handle's voice under the lock; false when its play is over.
  template <typename F>
  [[nodiscard]] bool withVoice(int32_t handle, F&& change);
  Voice* start();  // a free voice, or null
  int32_t handle_of(const Voice& v) const;
  void mixSample(Voice& v, float* acc, size_t frames);
  void mixStream(Voice& v, float* acc, size_t frames);
  void mixSongs(float* acc, size_t frames);

  std::mutex lock_;
  int32_t rate_;
  uint32_t nextSerial_ = 1;
  std::vector<Voice> voices_;
  std::vector<MixSong*> songs_;  // the playing ones
  std::vector<float> acc_;
  std::vector<float> songBuffer_;
};

}  // namespace os
