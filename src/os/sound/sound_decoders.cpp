#include "os/sound/sound_decoders.h"

#include <SDL2/SDL.h>
#include <vorbis/vorbisfile.h>

#include <cstdio>
#include <cstring>
#include <memory>

#include "os/files/regular_file.h"

namespace os {
namespace {

enum class Kind { None, Wav, Vorbis };

// The kind of sound in the open file, which is left at its start.
Kind kind_of(FILE* f) {
  if (!f) return Kind::None;
  char head[12] = {};
  const size_t n = std::fread(head, 1, sizeof head, f);
  std::rewind(f);
  if (n >= 12 && std::memcmp(head, "RIFF", 4) == 0 && std::memcmp(head + 8, "WAVE", 4) == 0)
    return Kind::Wav;
  if (n >= 4 && std::memcmp(head, "OggS", 4) == 0) return Kind::Vorbis;
  return Kind::None;
}

// SDL takes a chunk's length as the file tells it and allocates that much before reading: a few
// bytes that claim gigabytes would cost gigabytes, or be refused where the address space has no
// room. The chunk that runs past the end of the file is cut to what is there, all of it that SDL
// would read.
void cut_last_chunk(std::vector<char>& riff) {
  for (size_t at = 12; at + 8 <= riff.size();) {
    const size_t left = riff.size() - at - 8;
    uint32_t length;
    std::memcpy(&length, riff.data() + at + 4, 4);
    length = SDL_SwapLE32(length);
    if (length > left) {
      const uint32_t cut = SDL_SwapLE32(static_cast<uint32_t>(left));
      std::memcpy(riff.data() + at + 4, &cut, 4);
      return;
    }
    at += 8 + size_t{length} + (length & 1);
  }
}

std::optional<PcmBuffer> decode_wav(FilePtr file) {
  std::vector<char> riff = read_rest(file.get());
  if (riff.size() > static_cast<size_t>(INT32_MAX)) return std::nullopt;
  cut_last_chunk(riff);
  SDL_RWops* rw = SDL_RWFromConstMem(riff.data(), static_cast<int>(riff.size()));
  if (!rw) return std::nullopt;
  SDL_AudioSpec spec;
  Uint8* data = nullptr;
  Uint32 length = 0;
  // Encoders end compressed data with a short block where the sound ends: its whole frames are
  // sound like the rest (SDL's default drops the block).
  SDL_SetHint(SDL_HINT_WAVE_TRUNCATION, "dropframe");
  const bool loaded = SDL_LoadWAV_RW(rw, 1, &spec, &data, &length) != nullptr;
  std::vector<char>().swap(riff);  // SDL holds its own copy of the samples
  if (!loaded) return std::nullopt;
  const std::unique_ptr<Uint8, decltype(&SDL_FreeWAV)> hold(data, SDL_FreeWAV);
  if (spec.freq <= 0 || spec.channels == 0) return std::nullopt;
  const int channels = spec.channels >= 2 ? 2 : 1;
  SDL_AudioCVT cvt;
  if (SDL_BuildAudioCVT(&cvt, spec.format, spec.channels, spec.freq, AUDIO_S16SYS,
                        static_cast<Uint8>(channels), spec.freq) < 0)
    return std::nullopt;
  std::vector<Uint8> work(static_cast<size_t>(length) * (cvt.len_mult > 0 ? cvt.len_mult : 1));
  // A WAV file whose data chunk is empty (or shorter than a frame) comes back without a buffer,
  // and memcpy takes no null pointer even for no bytes.
  if (length != 0) std::memcpy(work.data(), data, length);
  size_t bytes = length;
  if (cvt.needed) {
    cvt.buf = work.data();
    cvt.len = static_cast<int>(length);
    if (SDL_ConvertAudio(&cvt) < 0) return std::nullopt;
    bytes = static_cast<size_t>(cvt.len_cvt);
  }
  PcmBuffer pcm;
  pcm.channels = channels;
  pcm.rate = spec.freq;
  pcm.samples.resize(bytes / sizeof(int16_t) / channels * channels);
  if (!pcm.samples.empty())
    std::memcpy(pcm.samples.data(), work.data(), pcm.samples.size() * sizeof(int16_t));
  return pcm;
}

// An open Ogg Vorbis file; cleared when the last reader lets go.
struct VorbisFile {
  OggVorbis_File file;
  int32_t channels = 0;
  int32_t rate = 0;
  bool open = false;
  ~VorbisFile() {
    if (open) ov_clear(&file);
  }
};

std::shared_ptr<VorbisFile> open_vorbis(FilePtr file) {
  auto vf = std::make_shared<VorbisFile>();
  // A file it refuses stays ours to close, with nothing left to clear.
  if (ov_open(file.get(), &vf->file, nullptr, 0) != 0) return nullptr;
  file.release();  // closed by ov_clear
  vf->open = true;
  const vorbis_info* info = ov_info(&vf->file, -1);
  if (!info || info->channels < 1 || info->channels > 2 || info->rate <= 0) return nullptr;
  vf->channels = info->channels;
  vf->rate = static_cast<int32_t>(info->rate);
  return vf;
}

size_t read_vorbis(VorbisFile& vf, int16_t* out, size_t frames) {
  const size_t frameBytes = sizeof(int16_t) * static_cast<size_t>(vf.channels);
  size_t got = 0;
  while (got < frames) {
    int section = 0;
    const long n = ov_read(&vf.file, reinterpret_cast<char*>(out + got * vf.channels),
                           static_cast<int>((frames - got) * frameBytes), 0, 2, 1, &section);
    if (n == OV_HOLE) continue;  // a gap in the data; decoding goes on after it
    if (n <= 0) break;
    got += static_cast<size_t>(n) / frameBytes;
  }
  return got;
}

PcmSource memory_source(PcmBuffer pcm) {
  struct Memory {
    PcmBuffer pcm;
    size_t next = 0;
  };
  auto m = std::make_shared<Memory>(Memory{std::move(pcm)});
  PcmSource s;
  s.channels = m->pcm.channels;
  s.rate = m->pcm.rate;
  s.read = [m](int16_t* out, size_t frames) {
    const size_t n = std::min(frames, m->pcm.frames() - m->next);
    std::copy_n(m->pcm.samples.begin() + static_cast<ptrdiff_t>(m->next * m->pcm.channels),
                n * m->pcm.channels, out);
    m->next += n;
    return n;
  };
  s.rewind = [m] { m->next = 0; };
  return s;
}

}  // namespace

std::optional<PcmBuffer> decode_sound_file(const std::string& path) {
  FilePtr file = open_regular_file(path);
  switch (kind_of(file.get())) {
    case Kind::Wav: return decode_wav(std::move(file));
    case Kind::Vorbis: {
      std::shared_ptr<VorbisFile> vf = open_vorbis(std::move(file));
      if (!vf) return std::nullopt;
      PcmBuffer pcm;
      pcm.channels = vf->channels;
      pcm.rate = vf->rate;
      constexpr size_t kChunk = 8192;
      for (;;) {
        const size_t at = pcm.samples.size();
        pcm.samples.resize(at + kChunk * pcm.channels);
        const size_t n = read_vorbis(*vf, pcm.samples.data() + at, kChunk);
        pcm.samples.resize(at + n * pcm.channels);
        if (n < kChunk) break;
      }
      return pcm;
    }
    case Kind::None: break;
  }
  return std::nullopt;
}

std::optional<PcmSource> open_sound_stream(const std::string& path) {
  FilePtr file = open_regular_file(path);
  switch (kind_of(file.get())) {
    case Kind::Wav: {
      std::optional<PcmBuffer> pcm = decode_wav(std::move(file));
      if (!pcm) return std::nullopt;
      return memory_source(std::move(*pcm));
    }
    case Kind::Vorbis: {
      std::shared_ptr<VorbisFile> vf = open_vorbis(std::move(file));
      if (!vf) return std::nullopt;
      PcmSource s;
      s.channels = vf->channels;
      s.rate = vf->rate;
      s.read = [vf](int16_t* out, size_t frames) { return read_vorbis(*vf, out, frames); };
      s.rewind = [vf] { ov_pcm_seek(&vf->file, 0); };
      return s;
    }
    case Kind::None: break;
  }
  return std::nullopt;
}

void mix_to_mono(PcmBuffer& pcm) {
  if (pcm.channels != 2) return;
  const size_t n = pcm.frames();
  for (size_t i = 0; i < n; ++i)
    pcm.samples[i] = static_cast<int16_t>((pcm.samples[2 * i] + pcm.samples[2 * i + 1]) / 2);
  pcm.samples.resize(n);
  pcm.channels = 1;
}

}  // namespace os
