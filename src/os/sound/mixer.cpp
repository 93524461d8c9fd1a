/*
 * Mixes sound into 16-bit stereo for an output thread. A fixed set of voices plays in-memory
 * samples or decoded streams, resampled with linear interpolation, and songs render themselves and
 * are summed at their own volume. Every public call and the render pass take one mutex, so another
 * thread can start, stop and adjust voices while rendering goes on. A voice is addressed by a
 * handle packing a serial and a slot index, so a stale handle to a reused slot is refused. Decoder
 * calls run with faults routed to a jump, so a faulting decoder ends only its own stream or song.
 */
#include "os/sound/mixer.h"

#include <setjmp.h>

#include "os/process/faults.h"

#include <algorithm>
#include <cmath>

namespace os {
namespace {

// 23 serial bits shifted by 8 fill at most 31 bits, so no handle sets the sign bit, and negative
// values stay free for "no voice".
constexpr uint32_t kSerialMask = 0x7FFFFF;  // a handle is serial << 8 | voice index, positive
// The slot index takes the low 8 bits of a handle, so more than 256 voices could not be addressed.
constexpr size_t kMaxVoices = 256;
constexpr size_t kStreamChunk = 4096;

struct Gains {
  float left, right;
};

// Volume 0..255 scales both sides; pan 0..255 is a balance: the far side fades while the near
// side stays full, so a centred voice plays at full volume on both.
Gains gains(int32_t volume, int32_t pan) {
  // The 1/32768 turns 16-bit samples into the -1..1 range that render scales back after summing.
  const float v = static_cast<float>(std::clamp(volume, 0, 255)) / 255.0f / 32768.0f;
  const float p = static_cast<float>(std::clamp(pan, 0, 255));
  // Pan 0 gives left 1 and right 0. Pan 128 gives left 127/127.5, about 0.996, and right 1, since
  // the right side is capped at full.
  return {v * std::min(1.0f, (255.0f - p) / 127.5f), v * std::min(1.0f, p / 127.5f)};
}

uint64_t step_for(int32_t hz, int32_t rate) {
  // A 32.32 fixed-point step in source frames per output frame: 22050 Hz at a 44100 rate gives
  // 2^31, half a frame each time.
  return (static_cast<uint64_t>(hz) << 32) / static_cast<uint64_t>(rate);
}

// Turns the low 32 bits of a position into the 0..1 fraction between two frames.
constexpr float kFraction = 1.0f / 4294967296.0f;

// Adds to one output frame the point `t` of the way from frame a to frame b of the data.
inline void add_frame(float* out, const int16_t* d, size_t a, size_t b, float t, bool stereo,
                      Gains gain) {
  if (stereo) {
    // Interleaved data: frame k's left sample is at 2k and its right at 2k+1.
    out[0] += (d[2 * a] + (d[2 * b] - d[2 * a]) * t) * gain.left;
    out[1] += (d[2 * a + 1] + (d[2 * b + 1] - d[2 * a + 1]) * t) * gain.right;
  } else {
    const float x = d[a] + (d[b] - d[a]) * t;
    out[0] += x * gain.left;
    out[1] += x * gain.right;
  }
}

}  // namespace

// A rate of 0 or less falls back to 44100, which also keeps step_for from dividing by zero.
Mixer::Mixer(int32_t rate, int32_t voiceCount)
    : rate_(rate > 0 ? rate : 44100),
      voices_(std::clamp<size_t>(voiceCount > 0 ? voiceCount : 1, 1, kMaxVoices)) {}

int32_t Mixer::handle_of(const Voice& v) const {
  const auto index = static_cast<uint32_t>(&v - voices_.data());
  // Serial 5 in slot 3 gives (5 << 8) | 3 = 1283.
  return static_cast<int32_t>(((v.serial & kSerialMask) << 8) | index);
}

Mixer::Voice* Mixer::find(int32_t handle) {
  if (handle < 0) return nullptr;
  const uint32_t index = static_cast<uint32_t>(handle) & 0xFF;
  if (index >= voices_.size()) return nullptr;
  Voice& v = voices_[index];
  // A slot reused since the handle was made has a newer serial, so the old handle no longer
  // matches.
  if (!v.active || (v.serial & kSerialMask) != static_cast<uint32_t>(handle) >> 8) return nullptr;
  return &v;
}

Mixer::Voice* Mixer::start() {
  for (Voice& v : voices_) {
    if (v.active) continue;
    // A serial whose masked bits are 0 is skipped, so every handle is at least 256.
    if ((nextSerial_ & kSerialMask) == 0) ++nextSerial_;
    // Clears position, pause and the sample and stream links left by the slot's last use.
    v = Voice{};
    v.serial = nextSerial_++;
    v.active = true;
    return &v;
  }
  return nullptr;
}

int32_t Mixer::play(const MixSample& sample) {
  std::lock_guard g(lock_);
  Voice* v = start();
  if (!v) return -1;
  v->sample = &sample;
  v->frequency = sample.frequency;
  v->volume = sample.volume;
  v->pan = sample.pan;
  v->loop = sample.loop;
  return handle_of(*v);
}

int32_t Mixer::play(MixStream& stream) {
  std::lock_guard g(lock_);
  // A stream plays on one voice at a time, so replaying it first stops its earlier voice.
  if (Voice* old = find(stream.handle)) old->active = false;
  stream.handle = -1;
  // A stream that faulted is not rewound. Its decoder is never called again, so its next voice
  // ends at once on an empty window.
  if (!stream.faulted) stream.source.rewind();
  stream.windowStart = 0;
  stream.windowFrames = 0;
  stream.sourceDone = false;
  Voice* v = start();
  if (!v) return -1;
  v->stream = &stream;
  v->frequency = stream.source.rate;
  stream.handle = handle_of(*v);
  return stream.handle;
}

template <typename F>
bool Mixer::withVoice(int32_t handle, F&& change) {
  std::lock_guard g(lock_);
  Voice* v = find(handle);
  if (v) change(*v);
  return v != nullptr;
}

bool Mixer::stop(int32_t handle) {
  return withVoice(handle, [](Voice& v) { v.active = false; });
}

bool Mixer::setPaused(int32_t handle, bool paused) {
  return withVoice(handle, [&](Voice& v) { v.paused = paused; });
}

bool Mixer::setFrequency(int32_t handle, int32_t hz) {
  return withVoice(handle, [&](Voice& v) { v.frequency = hz; });
}

bool Mixer::setVolume(int32_t handle, int32_t volume) {
  return withVoice(handle, [&](Voice& v) { v.volume = volume; });
}

bool Mixer::setPan(int32_t handle, int32_t pan) {
  return withVoice(handle, [&](Voice& v) { v.pan = pan; });
}

bool Mixer::isPlaying(int32_t handle) {
  std::lock_guard g(lock_);
  return find(handle) != nullptr;
}

void Mixer::stopSample(const MixSample& sample) {
  std::lock_guard g(lock_);
  for (Voice& v : voices_)
    if (v.sample == &sample) v.active = false;
}

void Mixer::stopStream(MixStream& stream) {
  std::lock_guard g(lock_);
  for (Voice& v : voices_)
    if (v.stream == &stream) v.active = false;
  stream.handle = -1;
  if (!stream.faulted) stream.source.rewind();
  stream.windowStart = 0;
  stream.windowFrames = 0;
  stream.sourceDone = false;
}

void Mixer::playSong(MixSong& song) {
  std::lock_guard g(lock_);
  if (!song.faulted) song.source.restart();
  song.playing = true;
  song.paused = false;
  song.finished = false;
  if (std::find(songs_.begin(), songs_.end(), &song) == songs_.end()) songs_.push_back(&song);
}

void Mixer::stopSong(MixSong& song) {
  std::lock_guard g(lock_);
  song.playing = false;
  song.finished = true;
  std::erase(songs_, &song);
}

void Mixer::pauseSong(MixSong& song, bool paused) {
  std::lock_guard g(lock_);
  song.paused = paused;
}

void Mixer::setSongVolume(MixSong& song, int32_t volume) {
  std::lock_guard g(lock_);
  // 256 is unity gain in mixSongs, so the clamp allows no boost beyond it.
  song.volume = std::clamp(volume, 0, 256);
}

bool Mixer::songFinished(MixSong& song) {
  std::lock_guard g(lock_);
  return song.finished;
}

void Mixer::mixSample(Voice& v, float* acc, size_t frames) {
  const PcmBuffer& pcm = v.sample->pcm;
  const size_t n = pcm.frames();
  if (n == 0) {
    v.active = false;
    return;
  }
  const int16_t* d = pcm.samples.data();
  // The end of the data in the same 32.32 form as the position.
  const uint64_t end = static_cast<uint64_t>(n) << 32;
  const uint64_t step = step_for(v.frequency, rate_);
  const Gains gain = gains(v.volume, v.pan);
  const bool stereo = pcm.channels == 2;
  for (size_t f = 0; f < frames; ++f) {
    if (v.position >= end) {
      if (!v.loop) {
        v.active = false;
        return;
      }
      // The wrap keeps the fraction and any overshoot, so a step past the end lands the same
      // distance into the start.
      v.position %= end;
    }
    const size_t i = static_cast<size_t>(v.position >> 32);
    // At the last frame a looping sample interpolates toward frame 0; a one-shot holds its last
    // frame.
    const size_t j = i + 1 < n ? i + 1 : (v.loop ? 0 : i);
    const float t = static_cast<float>(static_cast<uint32_t>(v.position)) * kFraction;
    add_frame(acc + 2 * f, d, i, j, t, stereo, gain);
    v.position += step;
  }
}

namespace {

// Decoders run on the mixing thread, where no fault is translated. One that faults on a damaged
// file it did not refuse (a division by zero deep in a library) leaves its call by this jump:
// its stream or song ends and is never called again, and the process goes on.
thread_local sigjmp_buf* decoderRecovery = nullptr;

// Reached from inside the signal handler; it jumps to the sigsetjmp of the innermost call_decoder
// on this thread.
[[noreturn]] void leave_decoder(uint32_t) { siglongjmp(*decoderRecovery, 1); }

// The decoder's result; 0 when it faulted, and then `faulted` is set.
template <class Call>
size_t call_decoder(bool& faulted, Call call) {
  if (faulted) return 0;
  sigjmp_buf recovery;
  // Saved and restored, so a decoder call made from within another keeps its own recovery point.
  sigjmp_buf* const outer = decoderRecovery;
  decoderRecovery = &recovery;
  // Remembers the thread's previous route so that it can be put back afterwards, whatever route
  // was in place before.
  const FaultJump previous = route_faults(leave_decoder);
  // Volatile so that its value is well defined after siglongjmp returns control into this frame.
  volatile size_t made = 0;
  // Saving the signal mask lets the jump out of the handler restore the mask in force before the
  // call.
  if (sigsetjmp(recovery, 1) == 0)
    made = call();
  else
    faulted = true;
  route_faults(previous);
  decoderRecovery = outer;
  return made;
}

// Moves the window on by what has been played, keeping its last frame for interpolation.
void refill(MixStream& s) {
  const size_t ch = static_cast<size_t>(s.source.channels);
  // Slot 0 carries the previous window's last frame, so the frame pair across two chunks can still
  // be interpolated.
  const size_t keep = s.windowFrames ? 1 : 0;
  s.window.resize((kStreamChunk + 1) * ch);
  if (keep) {
    // First refill: frames 0..4095 with start 0. Next: frame 4095 moves to slot 0, start becomes
    // 4095, and 4096 new frames fill slots 1..4096.
    std::copy_n(s.window.begin() + (s.windowFrames - 1) * ch, ch, s.window.begin());
    s.windowStart += s.windowFrames - 1;
  }
  const size_t got = call_decoder(
      s.faulted, [&] { return s.source.read(s.window.data() + keep * ch, kStreamChunk); });
  s.windowFrames = keep + got;
  // A short read, including a fault's 0, marks the source as done, so it is not read again until
  // the stream is replayed.
  if (got < kStreamChunk) s.sourceDone = true;
}

}  // namespace

void Mixer::mixStream(Voice& v, float* acc, size_t frames) {
  MixStream& s = *v.stream;
  const uint64_t step = step_for(v.frequency, rate_);
  const Gains gain = gains(v.volume, v.pan);
  const bool stereo = s.source.channels == 2;
  for (size_t f = 0; f < frames; ++f) {
    const uint64_t i = v.position >> 32;
    while (i + 1 >= s.windowStart + s.windowFrames && !s.sourceDone) refill(s);
    const uint64_t windowEnd = s.windowStart + s.windowFrames;
    // Past the last decoded frame: the stream has ended, and its handle is cleared so it reads as
    // not playing.
    if (i >= windowEnd) {
      v.active = false;
      s.handle = -1;
      return;
    }
    const size_t a = static_cast<size_t>(i - s.windowStart);
    // At the very last frame there is no next one, so the frame is held instead.
    const size_t b = i + 1 < windowEnd ? a + 1 : a;
    const float t = static_cast<float>(static_cast<uint32_t>(v.position)) * kFraction;
    add_frame(acc + 2 * f, s.window.data(), a, b, t, stereo, gain);
    v.position += step;
  }
}

void Mixer::mixSongs(float* acc, size_t frames) {
  songBuffer_.resize(frames * 2);
  for (size_t k = 0; k < songs_.size();) {
    MixSong& song = *songs_[k];
    if (song.paused) {
      ++k;
      continue;
    }
    // Cleared for each song, so that a song writing fewer frames adds nothing left over from the
    // song before.
    std::fill(songBuffer_.begin(), songBuffer_.end(), 0.0f);
    const size_t made =
        call_decoder(song.faulted, [&] { return song.source.render(songBuffer_.data(), frames); });
    const float g = static_cast<float>(song.volume) / 256.0f;
    for (size_t i = 0; i < 2 * std::min(made, frames); ++i) acc[i] += songBuffer_[i] * g;
    // A short render ends the song. It is erased in place and k is not advanced, because the next
    // song has moved into slot k.
    if (made < frames) {
      song.playing = false;
      song.finished = true;
      songs_.erase(songs_.begin() + static_cast<ptrdiff_t>(k));
    } else {
      ++k;
    }
  }
}

void Mixer::render(int16_t* stereo, size_t frames) {
  std::lock_guard g(lock_);
  // The output thread asks for frames whether or not anything plays: silence is written at once,
  // without a conversion per sample.
  const auto sounds = [](const Voice& v) { return v.active && !v.paused && v.frequency > 0; };
  const bool songPlays =
      std::any_of(songs_.begin(), songs_.end(), [](const MixSong* s) { return !s->paused; });
  // Nothing audible: the sum and its conversion are skipped, and silence is written directly.
  if (!songPlays && std::none_of(voices_.begin(), voices_.end(), sounds)) {
    std::fill_n(stereo, frames * 2, int16_t{0});
    return;
  }
  acc_.assign(frames * 2, 0.0f);
  for (Voice& v : voices_) {
    if (!sounds(v)) continue;
    if (v.sample)
      mixSample(v, acc_.data(), frames);
    else if (v.stream)
      mixStream(v, acc_.data(), frames);
  }
  mixSongs(acc_.data(), frames);
  for (size_t i = 0; i < frames * 2; ++i) {
    // The clamp keeps loud sums from wrapping in the int16 cast; lrint rounds in the current
    // rounding mode.
    const float x = std::clamp(acc_[i] * 32768.0f, -32768.0f, 32767.0f);
    stereo[i] = static_cast<int16_t>(std::lrint(x));
  }
}

}  // namespace os
