// Writes the seed corpus of every fuzz harness: a few valid files per format, made as the
// tests make their fixtures; then, per harness, the list of every input to start from (the
// seeds, fuzz/corpus and fuzz/regressions in the source tree, the corpus grown so far). The
// engine reads that list: its own directory walk fails under qemu-i386 on 64-bit inode numbers.
// Arguments: the work folder, the source tree, a program module.
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

#include "extensions.h"
#include "audio/audio_files.h"
#include "audio/encoded_audio.h"
#include "graphics/image_files.h"
#include "host/module_format.h"

namespace {

namespace fs = std::filesystem;

fs::path out;
fs::path source;

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

const char* const kHarnesses[] = {"image", "sound", "music", "movie", "font", "module", "stream"};

void seed(const char* harness, const std::string& name, const std::string& bytes) {
  fs::create_directories(out / "seeds" / harness);
  std::ofstream(out / "seeds" / harness / name, std::ios::binary) << bytes;
}

void list_inputs(const char* harness) {
  fs::create_directories(out / "corpus" / harness);
  std::ofstream list(out / (std::string(harness) + ".list"));
  bool first = true;
  for (const fs::path& dir : {out / "seeds" / harness, source / "fuzz/corpus" / harness,
                              source / "fuzz/regressions" / harness, out / "corpus" / harness}) {
    std::error_code ec;
    for (const fs::directory_entry& e : fs::directory_iterator(dir, ec)) {
      if (!e.is_regular_file()) continue;
      list << (first ? "" : ",") << e.path().string();
      first = false;
    }
  }
}

// Harnesses whose first input byte picks the file name's extension from their table.
template <size_t N>
std::string with_extension(const char* const (&names)[N], std::string_view extension,
                           const std::string& bytes) {
  return fuzz::extension_byte(names, extension) + bytes;
}
std::string image_named(std::string_view extension, const std::string& bytes) {
  return with_extension(fuzz::kImageExtensions, extension, bytes);
}

void image_seeds() {
  using namespace testing_gfx;
  const fs::path fixtures = source / "tests/graphics/fixtures";
  seed("image", "bmp8", image_named(".bmp", bmp_file(8)));
  seed("image", "bmp24", image_named(".bmp", bmp_file(24)));
  seed("image", "jpeg", image_named(".jpg", read_file(fixtures / "photo.jpg")));
  for (const char* jpeg :
       {"baseline", "s444", "s422", "progressive", "grey", "restart", "arithmetic", "cmyk"})
    seed("image", std::string("jpeg-") + jpeg,
         image_named("", read_file(fixtures / "jpeg" / (std::string(jpeg) + ".jpg"))));
  for (const char* png : {"alpha.png", "palette.png", "wide.png", "grey16.png"})
    seed("image", png, image_named("", read_file(fixtures / png)));
  seed("image", "tga", image_named(".tga", tga_file()));
  seed("image", "pcx", image_named(".pcx", pcx_file()));
  seed("image", "iff", image_named(".iff", iff_file()));
  seed("image", "lbm", image_named(".lbm", iff_file()));
  seed("image", "wbmp", image_named(".wbmp", wbmp_file()));
}

void sound_seeds() {
  using namespace audio_files;
  const auto sine = [](int f, int c) { return std::sin(f * 0.1 + c); };
  const std::string ogg = read_file(source / "tests/audio/fixtures/tone.ogg");
  for (const char* harness : {"sound", "music"}) {
    seed(harness, "mono8.wav", wav(11025, 1, 8, 400, sine));
    seed(harness, "stereo16.wav", wav(22050, 2, 16, 300, sine));
    seed(harness, "float.wav", wav(8000, 1, 32, 200, sine, 3));
    seed(harness, "quad16.wav", wav(8000, 4, 16, 100, sine));
    seed(harness, "tone.ogg", ogg);
  }
  // The compressed kinds, as short tones; a kind whose encoder this ffmpeg lacks is left out.
  const struct {
    const char* name;
    encoded_audio::Tone tone;
  } compressed[] = {
      {"tone.mp3", {"libmp3lame", "mp3", 22050, 1, 32000, 0.1}},
      {"tone.mp2", {"mp2", "mp2", 22050, 1, 64000, 0.1}},
      {"tone.wma", {"wmav2", "asf", 22050, 1, 32000, 0.1}},
      {"tone1.asf", {"wmav1", "asf", 22050, 2, 64000, 0.1}},
  };
  for (const auto& c : compressed) {
    const fs::path made = out / "seeds" / c.name;
    if (!encoded_audio::write_tone(made, c.tone)) continue;
    const std::string bytes = read_file(made);
    fs::remove(made);
    for (const char* harness : {"sound", "music"}) seed(harness, c.name, bytes);
  }
  seed("music", "short.mod", short_module());
  seed("music", "short.mid", short_midi());
}

void other_seeds(const fs::path& module) {
  for (const char* movie : {"quadrants.mkv", "tone.mkv"})
    seed("movie", movie, read_file(source / "tests/graphics/fixtures" / movie));
  seed("font", "mono.ttf",
       with_extension(fuzz::kFontExtensions, ".ttf",
                      read_file("/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf")));

  seed("module", "game.kvm", read_file(module));
  module_format::Module small;
  small.block = {0xE8, 0xFC, 0xFF, 0xFF, 0xFF, 0xC3, 0, 0, 0, 0};  // call _fend; ret; a word
  small.symbols = {{"__MAIN", 0}, {"_vx", 6}};
  small.relative = {{"_fend", 1}};
  small.absolute = {{"_vx", 6}};
  const std::vector<uint8_t> bytes = module_format::write_module(small);
  seed("module", "small.kvm", std::string(bytes.begin(), bytes.end()));

  // Values as the write commands store them: an int, a length-prefixed string, lines, a float.
  std::string values;
  audio_files::put32(values, 1234);
  audio_files::put32(values, 5);
  values += "hello";
  values += "a line\r\nanother\n";
  audio_files::put32(values, 0x3F800000);
  for (char order = 0; order < 3; ++order)
    seed("stream", "values" + std::to_string(order), order + values);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s <output folder> <source tree> <program module>\n", argv[0]);
    return 2;
  }
  out = argv[1];
  source = argv[2];
  image_seeds();
  sound_seeds();
  other_seeds(argv[3]);
  fs::create_directories(out / "crashes");
  for (const char* harness : kHarnesses) list_inputs(harness);
  return 0;
}
