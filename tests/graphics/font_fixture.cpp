/*
 * Builds a temporary font tree once per test program: symlinks to a few system faces in a fonts
 * directory, one serif face in a separate files directory, an empty directory, and two fontconfig
 * files whose cache directory also lies under the root. The lazily built static FontDirectory is
 * shared by use, which checks that every listed face exists and then hands the chosen
 * configuration to os::use_font_configuration; font_file_directory reads the same root. A global
 * gtest environment makes the fixture configuration current once, before any test runs, so a
 * switch to the empty configuration lasts until something switches back.
 */
#include "font_fixture.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>

#include "os/fonts/font_raster.h"

namespace testing_gfx {
namespace {

namespace fs = std::filesystem;

const char* const kFaces[] = {
    "/usr/share/fonts/truetype/liberation2/LiberationMono-Regular.ttf",
    "/usr/share/fonts/truetype/liberation2/LiberationMono-Bold.ttf",
    "/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf",
    "/usr/share/fonts/truetype/liberation2/LiberationSans-Italic.ttf",
    "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
};
const char* const kSerif = "/usr/share/fonts/truetype/dejavu/DejaVuSerif.ttf";

struct FontDirectory {
  FontDirectory() {
    std::string pattern = (fs::temp_directory_path() / "korvo-fonts-XXXXXX").string();
    // If mkdtemp fails, root stays empty, so use fails its assertion and the destructor removes
    // nothing.
    if (mkdtemp(pattern.data()) == nullptr) return;
    root = pattern;
    fs::create_directories(root / "fonts");
    fs::create_directories(root / "files");
    fs::create_directories(root / "empty");
    for (const char* face : kFaces)
      fs::create_symlink(face, root / "fonts" / fs::path(face).filename());
    // This face is outside every configured directory, so tests can only reach it by loading the
    // file's path.
    fs::create_symlink(kSerif, root / "files" / "DejaVu Serif.ttf");
    // Both configurations share this prologue; because the cache lies under root, remove_all
    // clears it along with everything else.
    const std::string head =
        "<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"urn:fontconfig:fonts.dtd\">\n"
        "<fontconfig>\n  <cachedir>" +
        (root / "cache").string() + "</cachedir>\n";
    std::ofstream(root / "fixture.conf")
        << head << "  <dir>" << (root / "fonts").string() << "</dir>\n"
        << "  <alias binding=\"same\"><family>courier</family>"
           "<prefer><family>Liberation Mono</family></prefer></alias>\n"
        << "  <match target=\"pattern\"><edit name=\"family\" mode=\"append_last\">"
           "<string>DejaVu Sans</string></edit></match>\n</fontconfig>\n";
    std::ofstream(root / "empty.conf")
        << head << "  <dir>" << (root / "empty").string() << "</dir>\n</fontconfig>\n";
  }
  ~FontDirectory() {
    std::error_code ec;
    if (!root.empty()) fs::remove_all(root, ec);
  }
  fs::path root;
};

// A function-local static is built on first use and destroyed at program exit, which is when the
// temporary tree is removed.
FontDirectory& directory() {
  static FontDirectory d;
  return d;
}

// The system faces are checked first, because without them the symlinks would dangle and
// fontconfig would silently find nothing.
void use(const char* config) {
  for (const char* face : kFaces)
    ASSERT_TRUE(fs::exists(face)) << face << " is missing: run tools/install-deps.sh";
  ASSERT_FALSE(directory().root.empty());
  ASSERT_TRUE(os::use_font_configuration((directory().root / config).string()));
}

}  // namespace

void use_fixture_fonts() { use("fixture.conf"); }
void use_no_fonts() { use("empty.conf"); }
std::string font_file_directory() { return (directory().root / "files").string(); }

}  // namespace testing_gfx

namespace {

// Every test of this program sees the fixture's fonts unless it switches.
class FixtureFonts : public ::testing::Environment {
 public:
  void SetUp() override { testing_gfx::use_fixture_fonts(); }
};

// Registration happens at static initialisation, and gtest takes ownership of the environment
// object.
[[maybe_unused]] ::testing::Environment* const fixtureFonts =
    ::testing::AddGlobalTestEnvironment(new FixtureFonts);

}  // namespace
