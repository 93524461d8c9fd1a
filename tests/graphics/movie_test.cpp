// Movies on a graphics device: frames from the committed movie files (made by
// fixtures/make_movies.sh) landing in the frame canvas and on targets, the end of the movie,
// files that cannot play, the sound track in the pulled mix, and who frees what.
#include "graphics/movie.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "device_helpers.h"
#include "graphics/canvas.h"
#include "base/fpu.h"
#include "os/sound/sound_system.h"
#include "support/disk_audio.h"

namespace {

using namespace testing_gfx;

// The colours of the fixtures' frames: quadrant q of frame f is kPalette[(f + q) % 8], the
// quadrants numbered top left, top right, bottom left, bottom right.
constexpr uint32_t kPalette[8] = {0xFFF80000, 0xFF00FC00, 0xFF0000F8, 0xFFF8FC00,
                                  0xFF00FCF8, 0xFFF800F8, 0xFFF8FCF8, 0xFF808080};
constexpr int32_t kWidth = 32, kHeight = 24;
constexpr int kQuadrantFrames = 6;  // quadrants.mkv, lossless, silent
constexpr int kToneFrames = 4;      // tone.mkv, MPEG-4 with a 1 s square wave in Vorbis
constexpr int kFrameMillis = 40;    // both at 25 frames a second

uint32_t expected(int frame, int quadrant) { return kPalette[(frame + quadrant) % 8]; }

std::string file_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The pixel at the centre of quadrant q of a frame drawn w x h at (x, y), read on a canvas
// without origin or viewport.
uint32_t quadrant_centre(Canvas& c, int q, int32_t x = 0, int32_t y = 0, int32_t w = kWidth,
                         int32_t h = kHeight) {
  return c.readPixel(x + (q % 2 * 2 + 1) * w / 4, y + (q / 2 * 2 + 1) * h / 4);
}

// The x87 setting of a running program, for its scope.
struct ProgramPrecision {
  ProgramPrecision() : saved(fpu::control_word()) { fpu::set_control_word(fpu::kProgramWord); }
  ~ProgramPrecision() { fpu::set_control_word(saved); }
  uint16_t saved;
};

bool near(uint32_t a, uint32_t b, int tolerance) {
  for (int shift = 0; shift < 32; shift += 8)
    if (std::abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF)) >
        tolerance)
      return false;
  return true;
}

TEST(Movie, EachDrawLandsTheNextFrameUntilTheLastInEveryDisplayFormat) {
  const struct {
    const char* name;
    os::DDPixelFormat format;
  } displays[] = {{"xrgb8888", os::pixel_format_xrgb8888()},
                  {"argb8888", os::pixel_format_argb8888()},
                  {"rgb888", os::pixel_format_rgb888()},
                  {"rgb565", os::pixel_format_rgb565()}};
  for (const auto& display : displays) {
    SCOPED_TRACE(display.name);
    DeviceRef d(40, 30, display.format);
    Canvas* screen = d->frontCanvas();
    const auto opened = std::chrono::steady_clock::now();
    Movie* m = d->openMovie(fixture("quadrants.mkv"));
    ASSERT_NE(m, nullptr);
    EXPECT_TRUE(d->movies.contains(m));
    EXPECT_EQ(m->width(), kWidth);
    EXPECT_EQ(m->height(), kHeight);
    EXPECT_EQ(m->playing, 1);
    ASSERT_NE(m->frame, nullptr);
    EXPECT_EQ(d->verifyCanvas(m->frame), m->frame);
    EXPECT_EQ(m->frame->readPixel(0, 0), 0xFF000000u) << "black before the first draw";

    for (int f = 0; f < kQuadrantFrames; ++f) {
      const int32_t count = d->backCanvas()->modCount();
      ASSERT_TRUE(m->draw(*d->backCanvas(), 4, 3, kWidth, kHeight)) << "frame " << f;
      EXPECT_EQ(d->backCanvas()->modCount(), count + 1);
      for (int q = 0; q < 4; ++q) {
        SCOPED_TRACE(testing::Message() << "frame " << f << " quadrant " << q);
        EXPECT_EQ(quadrant_centre(*m->frame, q), expected(f, q));
        EXPECT_EQ(quadrant_centre(*screen, q, 4, 3), expected(f, q));
      }
      // Exactly the block: the first and last pixels are the frame's corners, around it black.
      EXPECT_EQ(screen->readPixel(4, 3), expected(f, 0));
      EXPECT_EQ(screen->readPixel(4 + kWidth - 1, 3 + kHeight - 1), expected(f, 3));
      EXPECT_EQ(screen->readPixel(3, 3), 0xFF000000u);
      EXPECT_EQ(screen->readPixel(4 + kWidth, 3 + kHeight), 0xFF000000u);
    }
    // The frames were shown at the movie's pace, not as fast as they decode.
    EXPECT_GE(std::chrono::steady_clock::now() - opened,
              std::chrono::milliseconds((kQuadrantFrames - 1) * kFrameMillis - 5));

    screen->cls();
    const int32_t count = d->backCanvas()->modCount();
    EXPECT_FALSE(m->draw(*d->backCanvas(), 4, 3, kWidth, kHeight)) << "no seventh frame";
    EXPECT_EQ(m->playing, 0);
    EXPECT_EQ(d->backCanvas()->modCount(), count) << "nothing drawn";
    EXPECT_EQ(screen->readPixel(10, 10), 0xFF000000u);
    EXPECT_FALSE(m->draw(*d->backCanvas(), 4, 3, kWidth, kHeight)) << "finished stays finished";
    EXPECT_EQ(m->playing, 0);
  }
}

TEST(Movie, DrawStretchesOntoTheTargetsOwnPixelsAndAnOffTargetBlockOnlyCounts) {
  const ProgramPrecision precision;
  DeviceRef d(80, 60);
  Canvas* screen = d->frontCanvas();
  Canvas* back = d->backCanvas();
  back->setOrigin(20, 10);
  back->setViewport(50, 50, 10, 10);  // neither applies to a movie
  Movie* m = d->openMovie(fixture("quadrants.mkv"));
  ASSERT_NE(m, nullptr);

  ASSERT_TRUE(m->draw(*back, 0, 0, 2 * kWidth, 2 * kHeight));
  for (int q = 0; q < 4; ++q)
    EXPECT_EQ(quadrant_centre(*screen, q, 0, 0, 2 * kWidth, 2 * kHeight), expected(0, q));
  EXPECT_EQ(screen->readPixel(0, 0), expected(0, 0));
  EXPECT_EQ(screen->readPixel(2 * kWidth - 1, 2 * kHeight - 1), expected(0, 3));
  EXPECT_EQ(screen->readPixel(31, 23), expected(0, 0)) << "a source pixel covers 2 x 2";
  EXPECT_EQ(screen->readPixel(32, 24), expected(0, 3));

  ASSERT_TRUE(m->draw(*back, 70, 50, kWidth / 4, kHeight / 4));
  EXPECT_EQ(screen->readPixel(70, 50), expected(1, 0));
  EXPECT_EQ(screen->readPixel(77, 55), expected(1, 3));
  EXPECT_EQ(screen->readPixel(78, 56), 0xFF000000u);

  // Off the target: nothing drawn, but the movie moves on and the target counts a change.
  screen->cls();
  const struct {
    int32_t x, y, w, h;
  } offTarget[] = {{-1, 0, kWidth, kHeight}, {60, 40, kWidth, kHeight}, {0, 0, -kWidth, kHeight}};
  for (const auto& r : offTarget) {
    const int32_t count = back->modCount();
    EXPECT_TRUE(m->draw(*back, r.x, r.y, r.w, r.h));
    EXPECT_EQ(back->modCount(), count + 1);
  }
  for (int y = 0; y < 60; y += 3)
    for (int x = 0; x < 80; x += 3)
      ASSERT_EQ(screen->readPixel(x, y), 0xFF000000u) << x << "," << y;
  ASSERT_TRUE(m->draw(*back, 0, 0, kWidth, kHeight));
  EXPECT_EQ(quadrant_centre(*screen, 0), expected(5, 0)) << "the sixth frame shown";
  EXPECT_EQ(quadrant_centre(*m->frame, 3), expected(5, 3));
  d->closeMovie(m);
  EXPECT_EQ(fpu::control_word(), fpu::kProgramWord) << "the libraries leave the program's setting";
}

TEST(Movie, FilesThatCannotPlayGiveNullAndLeaveNoCanvas) {
  DeviceRef d(40, 30);
  TempDir dir;
  const std::string movie = file_bytes(fixture("tone.mkv"));
  ASSERT_GT(movie.size(), 1000u);
  std::string flipped = movie;
  for (size_t i = 0; i < 64; ++i) flipped[i * 7] = static_cast<char>(~flipped[i * 7]);
  std::filesystem::create_directory(dir.path + "/folder.mkv");
  const struct {
    const char* name;
    std::string path;
  } cases[] = {
      {"missing", dir.path + "/missing.mkv"},
      {"empty", dir.file("empty.mkv", "")},
      {"text", dir.file("text.mkv", std::string(4000, 'x'))},
      {"header only", dir.file("header.mkv", movie.substr(0, 48))},
      {"header damaged", dir.file("flipped.mkv", flipped)},
      {"a directory", dir.path + "/folder.mkv"},
      {"sound without video", fixture("../../audio/fixtures/tone.ogg")},
      {"an empty name", ""},
      // A playlist would have the demuxer open what it names, files or addresses.
      {"a playlist naming a movie",
       dir.file("list.mkv", "#EXTM3U\n#EXT-X-TARGETDURATION:1\n#EXTINF:1.0,\n" +
                                fixture("quadrants.mkv") + "\n#EXT-X-ENDLIST\n")},
  };
  const size_t canvases = d->canvases.size();
  for (const auto& c : cases) {
    EXPECT_EQ(d->openMovie(c.path), nullptr) << c.name;
    EXPECT_TRUE(d->movies.empty()) << c.name;
    EXPECT_EQ(d->canvases.size(), canvases) << c.name;
  }

  // An 8-bit palette display has no layout the frames can be converted to.
  DeviceRef palette(40, 30, os::DDPixelFormat{0, 8, 0, 0, 0, 0});
  EXPECT_EQ(palette->openMovie(fixture("quadrants.mkv")), nullptr);
}

TEST(Movie, ACutOrCorruptedFileStopsWithinItsFrames) {
  DeviceRef d(40, 30);
  TempDir dir;
  // quadrants.mkv holds its six frames at bytes 496, 623, 750, 878, 1007 and 1138 on.
  const std::string quadrants = file_bytes(fixture("quadrants.mkv"));
  const std::string tone = file_bytes(fixture("tone.mkv"));
  ASSERT_EQ(quadrants.size(), 1381u);
  std::string scrambled = quadrants;
  for (size_t i = 496; i < scrambled.size(); i += 3) scrambled[i] = static_cast<char>(i * 37);
  const struct {
    const char* name;
    std::string path;
    int least, most;  // frames drawn; a least of 0 also lets the open refuse the file
  } cases[] = {
      {"cut after four frames", dir.file("four.mkv", quadrants.substr(0, 1007)), 4, 4},
      {"cut inside the fifth", dir.file("fifth.mkv", quadrants.substr(0, 1070)), 4, 5},
      {"frames scrambled", dir.file("scrambled.mkv", scrambled), 0, kQuadrantFrames},
      {"cut after the first frame", dir.file("first.mkv", tone.substr(0, 3700)), 0, 1},
      {"cut before the end", dir.file("most.mkv", tone.substr(0, tone.size() - 100)), 0,
       kToneFrames},
  };
  for (const auto& c : cases) {
    Movie* m = d->openMovie(c.path);
    if (m == nullptr) {
      EXPECT_EQ(c.least, 0) << c.name;
      continue;
    }
    int frames = 0;
    while (frames <= kQuadrantFrames && m->draw(*d->backCanvas(), 0, 0, kWidth, kHeight)) {
      if (c.least == 4 && frames < 4) {
        EXPECT_EQ(quadrant_centre(*m->frame, 2), expected(frames, 2)) << c.name << " " << frames;
      }
      ++frames;
    }
    EXPECT_GE(frames, c.least) << c.name;
    EXPECT_LE(frames, c.most) << c.name;
    EXPECT_EQ(m->playing, 0) << c.name;
    d->closeMovie(m);
  }
}

TEST(Movie, ProgramFileNamesAreResolved) {
  DeviceRef d(40, 30);
  TempDir dir;
  std::filesystem::create_directory(dir.path + "/Films");
  std::filesystem::copy_file(fixture("quadrants.mkv"), dir.path + "/Films/Intro.mkv");
  Movie* m = d->openMovie(dir.path + "\\FILMS\\intro.MKV");
  ASSERT_NE(m, nullptr);
  EXPECT_TRUE(m->draw(*d->backCanvas(), 0, 0, kWidth, kHeight));
}

TEST(Movie, ClosingLeavesTheFrameCanvasToTheDevice) {
  DeviceRef d(40, 30);
  Movie* m = d->openMovie(fixture("quadrants.mkv"));
  ASSERT_NE(m, nullptr);
  Movie* other = d->openMovie(fixture("quadrants.mkv"));
  ASSERT_NE(other, nullptr);
  ASSERT_TRUE(m->draw(*d->backCanvas(), 0, 0, kWidth, kHeight));
  Canvas* frame = m->frame;
  const size_t canvases = d->canvases.size();

  int unrelated = 0;
  d->closeMovie(reinterpret_cast<Movie*>(&unrelated));
  d->closeMovie(nullptr);
  EXPECT_EQ(d->movies.size(), 2u);
  d->closeMovie(m);
  EXPECT_FALSE(d->movies.contains(m));
  d->closeMovie(m);  // a second close does nothing
  EXPECT_EQ(d->movies.size(), 1u);
  EXPECT_EQ(d->canvases.size(), canvases);
  ASSERT_EQ(d->verifyCanvas(frame), frame);
  EXPECT_EQ(quadrant_centre(*frame, 0), expected(0, 0)) << "the last frame is still there";
  // The other movie is unaffected, and the device frees it with everything else.
  EXPECT_TRUE(other->draw(*d->backCanvas(), 0, 0, kWidth, kHeight));
}

// The sound system's mix pulled by the test, so the sound track is heard frame by frame however
// slowly the machine runs.
class MovieSound : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(os::sound_open_pulled(44100, 8)); }
  void TearDown() override { os::FSOUND_Close(); }
  static std::vector<int16_t> pull(size_t frames) {
    std::vector<int16_t> stereo(2 * frames);
    EXPECT_TRUE(os::sound_pull(stereo.data(), frames));
    return stereo;
  }
};

TEST_F(MovieSound, TheSoundTrackPlaysFromTheOpenAndASilentMovieStaysSilent) {
  DeviceRef d(40, 30);
  Canvas* screen = d->frontCanvas();

  Movie* silent = d->openMovie(fixture("quadrants.mkv"));
  ASSERT_NE(silent, nullptr);
  while (silent->draw(*d->backCanvas(), 0, 0, kWidth, kHeight)) {
  }
  EXPECT_EQ(audible_span(pull(44100 / 2)), 0u);
  d->closeMovie(silent);

  // MPEG-4 is lossy: the colours come out near the frames' own.
  Movie* tone = d->openMovie(fixture("tone.mkv"));
  ASSERT_NE(tone, nullptr);
  for (int f = 0; f < kToneFrames; ++f) {
    ASSERT_TRUE(tone->draw(*d->backCanvas(), 0, 0, kWidth, kHeight));
    for (int q = 0; q < 4; ++q)
      EXPECT_TRUE(near(quadrant_centre(*screen, q), expected(f, q), 24))
          << std::hex << quadrant_centre(*screen, q) << " frame " << f << " quadrant " << q;
  }
  EXPECT_FALSE(tone->draw(*d->backCanvas(), 0, 0, kWidth, kHeight));
  // 1 s of a square wave of amplitude 12000, mono in the centre, from the movie's start on.
  const std::vector<int16_t> mixed = pull(44100 * 13 / 10);
  EXPECT_GT(audible_span(mixed, 8000), 0u);
  EXPECT_NEAR(static_cast<double>(audible_span(mixed, 1000)), 44100, 0.05 * 44100);
  d->closeMovie(tone);
}

TEST_F(MovieSound, ClosingAMovieEndsItsSound) {
  DeviceRef d(40, 30);
  Movie* tone = d->openMovie(fixture("tone.mkv"));
  ASSERT_NE(tone, nullptr);
  const std::vector<int16_t> before = pull(44100 / 5);
  EXPECT_GT(audible_span(before, 8000), 0u) << "playing from the open";
  d->closeMovie(tone);
  EXPECT_EQ(audible_span(pull(44100 / 2)), 0u) << "nothing after the close";
}

}  // namespace
