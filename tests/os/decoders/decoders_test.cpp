#include "os/decoders/decoders.h"

#include <gtest/gtest.h>

namespace {

using os::DecoderLibrary;

// The build puts each decoder library where the runtime finds it, exporting the table of this
// build; anything else is refused without harm.
TEST(DecoderLibraries, EachTableOpensAndWhatIsNotOneIsRefused) {
  EXPECT_NE(os::open_decoder_table(os::kImageLibrary, sizeof(os::ImageDecoders)), nullptr);
  EXPECT_NE(os::open_decoder_table(os::kMediaLibrary, sizeof(os::MediaDecoders)), nullptr);
  EXPECT_NE(os::open_decoder_table(os::kMusicLibrary, sizeof(os::MusicDecoders)), nullptr);

  const struct {
    DecoderLibrary library;
    uint32_t size;
  } kRefused[] = {
      {{"korvo-no-such-library.so", "korvo_image_decoders"}, sizeof(os::ImageDecoders)},
      {{os::kImageLibrary.file, "korvo_music_decoders"}, sizeof(os::MusicDecoders)},
      {os::kImageLibrary, sizeof(os::ImageDecoders) + 4},  // a table of another build
  };
  for (const auto& r : kRefused)
    EXPECT_EQ(os::open_decoder_table(r.library, r.size), nullptr) << r.library.file;
}

}  // namespace
