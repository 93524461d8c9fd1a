#include "os/files/path_resolver.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "support/scratch_dir.h"

namespace {

class PathResolverTest : public ::testing::Test {
 protected:
  void SetUp() override {
    scratch.write("Data/Level1.TXT", "1");
    scratch.write("Data/\xC3\x84rger.txt", "2");  // "Ärger.txt": Ä is not an ASCII letter
    scratch.write("Dup/readme.txt", "a");
    scratch.write("Dup/ReadMe.txt", "b");
    scratch.write("Dup/README.txt", "c");
  }
  ScratchDir scratch;
};

TEST_F(PathResolverTest, ResolvesRelativePathsByTheRule) {
  const InDirectory here(scratch.path());
  const struct {
    const char* given;
    const char* resolved;
  } cases[] = {
      {"Data/Level1.TXT", "Data/Level1.TXT"},
      {"data\\level1.txt", "Data/Level1.TXT"},
      {"C:data\\LEVEL1.txt", "Data/Level1.TXT"},  // a drive-relative path
      {"DATA/new.txt", "Data/new.txt"},           // a file about to be made keeps its name
      {"nodir\\LEVEL1.txt", "nodir/LEVEL1.txt"},  // nothing matched from the first miss on
      {"DATA\\", "Data/"},
      {"./data/../DATA//level1.txt", "./Data/../Data/Level1.TXT"},
      {"Dup/ReadMe.txt", "Dup/ReadMe.txt"},  // an exact name wins
      {"DUP/readME.TXT", "Dup/README.txt"},  // else the smallest byte by byte
      {"data/\xC3\xA4rger.TXT",
       "Data/\xC3\xA4rger.TXT"},  // "ärger": bytes above ASCII match exactly
      {"data/\xC3\x84RGER.TXT", "Data/\xC3\x84rger.txt"},
      {"", ""},
      {"c:", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(os::resolve_path(c.given), c.resolved) << c.given;
}

TEST_F(PathResolverTest, ResolvesAbsoluteWindowsPaths) {
  std::string windows = "C:" + scratch.path().string() + "/DATA/level1.txt";
  std::replace(windows.begin(), windows.end(), '/', '\\');
  EXPECT_EQ(os::resolve_path(windows), scratch / "Data/Level1.TXT");
  EXPECT_EQ(os::resolve_path("\\"), "/");
}

}  // namespace
