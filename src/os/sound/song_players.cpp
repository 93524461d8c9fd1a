#include "os/sound/song_players.h"

#include <fluidsynth.h>
#include <xmp.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <memory>
#include <vector>

#include "os/files/regular_file.h"

// libgomp, the OpenMP runtime FluidSynth renders with; its team size for the calling thread.
extern "C" void omp_set_num_threads(int threads);

namespace os {
namespace {

// Empty also for what is not a regular file: the module library then never opens it.
std::vector<char> read_all(const std::string& path) {
  const FilePtr f = open_regular_file(path);
  return f ? read_rest(f.get()) : std::vector<char>{};
}

uint32_t le32(const char* p) {
  return static_cast<uint32_t>(static_cast<uint8_t>(p[0])) |
         static_cast<uint32_t>(static_cast<uint8_t>(p[1])) << 8 |
         static_cast<uint32_t>(static_cast<uint8_t>(p[2])) << 16 |
         static_cast<uint32_t>(static_cast<uint8_t>(p[3])) << 24;
}

// The standard MIDI file in the bytes: all of them, or the data chunk of a RIFF RMID file;
// empty when there is none.
std::vector<char> midi_file_in(std::vector<char> bytes) {
  if (bytes.size() >= 4 && std::memcmp(bytes.data(), "MThd", 4) == 0) return bytes;
  if (bytes.size() < 12 || std::memcmp(bytes.data(), "RIFF", 4) != 0 ||
      std::memcmp(bytes.data() + 8, "RMID", 4) != 0)
    return {};
  for (size_t at = 12; at + 8 <= bytes.size();) {
    const uint32_t size = le32(bytes.data() + at + 4);
    if (size > bytes.size() - at - 8) break;
    if (std::memcmp(bytes.data() + at, "data", 4) == 0) {
      std::vector<char> smf(bytes.begin() + static_cast<ptrdiff_t>(at + 8),
                            bytes.begin() + static_cast<ptrdiff_t>(at + 8 + size));
      if (smf.size() >= 4 && std::memcmp(smf.data(), "MThd", 4) == 0) return smf;
      break;
    }
    at += 8 + size + (size & 1);
  }
  return {};
}

uint32_t be32(const char* p) {
  return static_cast<uint32_t>(static_cast<uint8_t>(p[0])) << 24 |
         static_cast<uint32_t>(static_cast<uint8_t>(p[1])) << 16 |
         static_cast<uint32_t>(static_cast<uint8_t>(p[2])) << 8 |
         static_cast<uint32_t>(static_cast<uint8_t>(p[3]));
}

// FluidSynth's reader trusts the chunk lengths of a MIDI file: a header that claims gigabytes
// keeps the player busy for minutes. The header must be a whole one (format 0 to 2, at least
// one track, a time division) and every chunk must lie inside the file, with a track chunk for
// each track the header counts.
bool midi_chunks_fit(const std::vector<char>& smf) {
  if (smf.size() < 14) return false;
  const uint32_t headerLength = be32(smf.data() + 4);
  const auto word = [&](size_t at) {
    return static_cast<uint32_t>(static_cast<uint8_t>(smf[at])) << 8 |
           static_cast<uint8_t>(smf[at + 1]);
  };
  const uint32_t format = word(8), tracks = word(10), division = word(12);
  if (headerLength < 6 || headerLength > smf.size() - 8 || format > 2 || tracks == 0 ||
      division == 0)
    return false;
  uint32_t trackChunks = 0;
  for (size_t at = 8 + headerLength; at < smf.size();) {
    if (smf.size() - at < 8) return false;
    const uint32_t length = be32(smf.data() + at + 4);
    if (length > smf.size() - at - 8) return false;
    if (std::memcmp(smf.data() + at, "MTrk", 4) == 0) ++trackChunks;
    at += 8 + size_t{length};
  }
  return trackChunks >= tracks;
}

// One MIDI song: its own synthesiser, so songs never disturb each other.
struct MidiSong {
  fluid_settings_t* settings = nullptr;
  fluid_synth_t* synth = nullptr;
  fluid_player_t* player = nullptr;
  std::vector<char> smf;

  MidiSong() = default;
  MidiSong(const MidiSong&) = delete;
  MidiSong& operator=(const MidiSong&) = delete;
  ~MidiSong() {
    drop_player();
    if (synth) delete_fluid_synth(synth);
    if (settings) delete_fluid_settings(settings);
  }
  // Past the last event with every note faded; the player itself lingers two seconds more.
  bool ended() const {
    if (fluid_player_get_status(player) == FLUID_PLAYER_DONE) return true;
    const int total = fluid_player_get_total_ticks(player);
    return total > 0 && fluid_player_get_current_tick(player) >= total &&
           fluid_synth_get_active_voice_count(synth) == 0;
  }
  void drop_player() {
    if (!player) return;
    fluid_player_stop(player);
    delete_fluid_player(player);
    player = nullptr;
  }
};

void quiet_fluidsynth() {
  static const bool done = [] {
    for (int level = FLUID_PANIC; level < LAST_LOG_LEVEL; ++level)
      fluid_set_log_function(level, nullptr, nullptr);
    return true;
  }();
  (void)done;
}

std::optional<SongSource> open_midi(std::vector<char> smf, int32_t rate) {
  const std::string font = midi_sound_font();
  if (font.empty()) return std::nullopt;
  quiet_fluidsynth();
  auto song = std::make_shared<MidiSong>();
  song->smf = std::move(smf);
  song->settings = new_fluid_settings();
  if (!song->settings) return std::nullopt;
  fluid_settings_setnum(song->settings, "synth.sample-rate", rate);
  // The player advances with the rendered samples, never on a timer thread of its own.
  fluid_settings_setstr(song->settings, "player.timing-source", "sample");
  fluid_settings_setint(song->settings, "synth.lock-memory", 0);
  // At one core the synthesiser renders on the caller's thread alone.
  fluid_settings_setint(song->settings, "synth.cpu-cores", 1);
  // The mixer's lock already serialises every call on a song (load, restart, render, free), so
  // the synthesiser needs no lock of its own; and its lock would be left held by a render that a
  // fault jumps out of, stopping the program thread that frees the song.
  fluid_settings_setint(song->settings, "synth.threadsafe-api", 0);
  song->synth = new_fluid_synth(song->settings);
  // The sound font's samples are read by an OpenMP team as large as OpenMP's default, whose
  // threads fault or stall inside libgomp under qemu-i386 now and then: this thread reads them
  // alone. (Loading them as presets are chosen would need no team, but reads the file while
  // rendering and changes what is heard.)
  omp_set_num_threads(1);
  if (!song->synth || fluid_synth_sfload(song->synth, font.c_str(), 1) == FLUID_FAILED)
    return std::nullopt;

  SongSource s;
  s.restart = [song] {
    song->drop_player();
    fluid_synth_system_reset(song->synth);
    song->player = new_fluid_player(song->synth);
    if (!song->player) return;
    fluid_player_add_mem(song->player, song->smf.data(), song->smf.size());
    fluid_player_play(song->player);
  };
  s.render = [song](float* stereo, size_t frames) -> size_t {
    if (!song->player || song->ended()) return 0;
    fluid_synth_write_float(song->synth, static_cast<int>(frames), stereo, 0, 2, stereo, 1, 2);
    return frames;
  };
  return s;
}

// libxmp renders a module one frame (tick) at a time; the frame not yet handed out waits here.
// Its own buffer loop asks for frames until the buffer is full, so a damaged module whose frames
// give no samples would keep it going for ever: the frames are taken here, and a song that gives
// no samples for kSilentFrames frames in a row has ended.
struct ModuleSong {
  static constexpr int kSilentFrames = 256;
  xmp_context context = nullptr;
  bool started = false;
  const int16_t* frame = nullptr;  // libxmp's own buffer, valid until the next frame is played
  size_t frameLeft = 0;            // samples of it not yet handed out
  std::vector<int16_t> buffer;
  ModuleSong() = default;
  ModuleSong(const ModuleSong&) = delete;
  ModuleSong& operator=(const ModuleSong&) = delete;
  ~ModuleSong() {
    if (started) xmp_end_player(context);
    xmp_release_module(context);
    xmp_free_context(context);
  }
  // The next frame's samples; false at the end of the song (one pass: the loop counter stops
  // it at its first repeat).
  bool next_frame() {
    for (int silent = 0; silent < kSilentFrames; ++silent) {
      const int r = xmp_play_frame(context);
      xmp_frame_info info;
      xmp_get_frame_info(context, &info);
      if (r < 0 || info.loop_count >= 1) return false;
      frame = static_cast<const int16_t*>(info.buffer);
      frameLeft =
          info.buffer_size > 0 ? static_cast<size_t>(info.buffer_size) / sizeof(int16_t) : 0;
      if (frameLeft > 0) return true;
    }
    return false;
  }
  // Fills `samples` 16-bit stereo samples, silence after the end; false when the song ended
  // before the first of them.
  bool fill(int16_t* out, size_t samples) {
    for (size_t filled = 0; filled < samples;) {
      if (frameLeft == 0 && !next_frame()) {
        frameLeft = 0;
        if (filled == 0) return false;
        std::fill(out + filled, out + samples, int16_t{0});
        return true;
      }
      const size_t n = std::min(samples - filled, frameLeft);
      std::copy(frame, frame + n, out + filled);
      frame += n;
      frameLeft -= n;
      filled += n;
    }
    return true;
  }
};

std::optional<SongSource> open_module(const std::string& path, int32_t rate) {
  xmp_context context = xmp_create_context();
  if (!context) return std::nullopt;
  if (xmp_load_module(context, path.c_str()) != 0) {
    xmp_free_context(context);
    return std::nullopt;
  }
  auto song = std::make_shared<ModuleSong>();
  song->context = context;
  SongSource s;
  s.restart = [song, rate] {
    if (song->started) xmp_end_player(song->context);
    song->started = xmp_start_player(song->context, rate, 0) == 0;
    // Clears the loop counter.
    if (song->started) xmp_play_buffer(song->context, nullptr, 0, 0);
    song->frameLeft = 0;
  };
  s.render = [song](float* stereo, size_t frames) -> size_t {
    if (!song->started) return 0;
    song->buffer.resize(frames * 2);
    if (!song->fill(song->buffer.data(), frames * 2)) return 0;
    for (size_t i = 0; i < frames * 2; ++i) stereo[i] = song->buffer[i] * (1.0f / 32768.0f);
    return frames;
  };
  return s;
}

}  // namespace

std::string midi_sound_font() {
  static const char* const kFonts[] = {"/usr/share/sounds/sf2/default-GM.sf2",
                                       "/usr/share/sounds/sf2/TimGM6mb.sf2",
                                       "/usr/share/sounds/sf2/FluidR3_GM.sf2"};
  std::error_code ec;
  for (const char* f : kFonts)
    if (std::filesystem::is_regular_file(f, ec)) return f;
  return {};
}

std::optional<SongSource> open_song(const std::string& path, int32_t rate) {
  std::vector<char> bytes = read_all(path);
  if (bytes.empty()) return std::nullopt;
  std::vector<char> smf = midi_file_in(std::move(bytes));
  if (!smf.empty()) {
    if (!midi_chunks_fit(smf)) return std::nullopt;
    return open_midi(std::move(smf), rate);
  }
  return open_module(path, rate);
}

}  // namespace os
