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

// Names a program gives in code page 1252 against names on disk in UTF-8, as copying or
// unpacking on Linux leaves them, and names on disk in another code page, which keep their bytes.
TEST_F(PathResolverTest, ResolvesCodePageNamesToTheirUtf8Entries) {
  scratch.write("gr\xC3\xBCn.png", "");          // grün.png
  scratch.write("\xC3\x84rger/old.txt", "");     // Ärger/old.txt
  scratch.write("S\xC3\xBC\xC3\x9F/x.wav", "");  // Süß/x.wav
  scratch.write("latin\xE9.txt", "");            // latiné.txt in a one-byte code page
  scratch.write("\xC5\x92uvre.txt", "");         // Œuvre.txt
  const InDirectory here(scratch.path());
  const struct {
    const char* given;
    const char* resolved;
  } cases[] = {
      {"gr\xFCn.png", "gr\xC3\xBCn.png"},  // its UTF-8 form
      {"GR\xDCN.PNG", "gr\xC3\xBCn.png"},  // the code page's capitals too
      {"\xC4rger\\old.txt", "\xC3\x84rger/old.txt"},
      {"\xE4RGER/new.txt", "\xC3\x84rger/new.txt"},            // made in the UTF-8 folder
      {"\xC4rger/n\xE9u.txt", "\xC3\x84rger/n\xC3\xA9u.txt"},  // a new name in UTF-8
      {"s\xDC\xDF/X.WAV", "S\xC3\xBC\xC3\x9F/x.wav"},
      {"\x9Cuvre.txt", "\xC5\x92uvre.txt"},    // œ and Œ, beyond Latin-1
      {"latin\xE9.txt", "latin\xE9.txt"},      // as written first
      {"LATIN\xE9.TXT", "latin\xE9.txt"},      // ASCII letters fold on such a name
      {"latin\xC9.txt", "latin\xC3\x89.txt"},  // its other letters do not
      {"gr\xC3\xBCn.png", "gr\xC3\xBCn.png"},  // UTF-8 as Linux gave it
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
