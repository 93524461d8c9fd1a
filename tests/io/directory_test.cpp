// Directory listings, the current directory, and the file operations of the file system.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <set>

#include "core/kv_str.h"
#include "io/file_commands.h"
#include "io/stream_commands.h"
#include "io_fixture.h"

using ::testing::UnorderedElementsAreArray;

namespace {

using Directories = IoRun;

// Collects names until NextFile gives an empty string, which marks the end of a listing; take_text
// turns each result into a std::string.
std::vector<std::string> walk(Dir* dir) {
  std::vector<std::string> names;
  for (std::string name; !(name = take_text(NextFile(dir))).empty();) names.push_back(name);
  return names;
}

TEST_F(Directories, AWalkListsEveryEntryOnceWithOrWithoutTheTrailingBackslash) {
  scratch.write("Levels/level1.map", "1");
  scratch.write("Levels/level2.map", "22");
  std::filesystem::create_directory(scratch.path() / "Levels" / "sub");
  const std::vector<std::string> expected = {".", "..", "level1.map", "level2.map", "sub"};
  // Letter case, a trailing backslash or slash, and a leading ./ all name the same folder, and
  // each listing includes the dot entries.
  for (const char* name : {"Levels", "Levels\\", "levels", "LEVELS/", "./Levels"}) {
    Dir* dir = ReadDir(str(name));
    ASSERT_NE(dir, nullptr) << name;
    EXPECT_THAT(walk(dir), UnorderedElementsAreArray(expected)) << name;
    EXPECT_EQ(take_text(NextFile(dir)), "") << "an exhausted listing keeps giving the empty string";
    // Once exhausted, the listing holds no search (find is null) but keeps answering.
    EXPECT_EQ(dir->find, nullptr);
    CloseDir(dir);
  }
  // No string made by str() or returned by the commands is left alive.
  EXPECT_EQ(live_string_count(), 0);
}

TEST_F(Directories, AnEmptyNameListsTheRoot) {
  // The expected set adds . and .. because directory_iterator leaves them out.
  std::set<std::string> root = {".", ".."};
  for (const auto& e : std::filesystem::directory_iterator("/"))
    root.insert(e.path().filename().string());
  Dir* dir = ReadDir(str(""));
  ASSERT_NE(dir, nullptr);
  const std::vector<std::string> names = walk(dir);
  EXPECT_EQ(std::set<std::string>(names.begin(), names.end()), root);
}

TEST_F(Directories, NothingToListGivesNoHandle) {
  scratch.write("file.txt", "x");
  // A missing name, a plain file and a deeper missing path all give null instead of an empty
  // listing.
  for (const char* name : {"missing", "file.txt", "missing\\deeper\\"})
    EXPECT_EQ(ReadDir(str(name)), nullptr) << name;
}

TEST_F(Directories, ListingsCloseOnceAndNextFileChecksWithTheDebugFlag) {
  Dir* dir = ReadDir(str("."));
  ASSERT_NE(dir, nullptr);
  // verifyDir returns the handle while the listing is open and null once it is closed.
  EXPECT_EQ(platform->fileSystem()->verifyDir(dir), dir);
  CloseDir(dir);
  EXPECT_EQ(platform->fileSystem()->verifyDir(dir), nullptr);
  EXPECT_EQ(error_of([&] { CloseDir(dir); }), "") << "a second close is ignored";
  EXPECT_EQ(error_of([&] { CloseDir(nullptr); }), "");
  // NextFile on a closed listing raises the error; the delete frees any string the call returns,
  // so nothing leaks.
  EXPECT_EQ(error_of([&] { delete NextFile(dir); }), "Directory does not exist");
  EXPECT_EQ(debugger.calls.back(), "error: Directory does not exist");
}

TEST_F(Directories, CurrentDirEndsInABackslashAndFollowsChangeDir) {
  std::filesystem::create_directory(scratch.path() / "Sub");
  scratch.write("Sub/level1.dat", "L1");
  const std::string here = std::filesystem::current_path().string();
  // The current directory comes back in the program's form: the host path with a backslash added.
  EXPECT_EQ(take_text(CurrentDir()), here + "\\");
  ChangeDir(str("sub"));
  // ChangeDir matched "sub" to the entry Sub, and the reported path keeps the entry's own
  // spelling.
  EXPECT_EQ(take_text(CurrentDir()), here + "/Sub\\");
  // A name added to it as programs add one reaches the file.
  EXPECT_EQ(FileSize(_kvStrConcat(CurrentDir(), str("Level1.dat"))), 2);
  ChangeDir(str("..\\missing"));
  EXPECT_EQ(take_text(CurrentDir()), here + "/Sub\\") << "a failed change is silent";
  ChangeDir(CurrentDir());
  EXPECT_EQ(take_text(CurrentDir()), here + "/Sub\\") << "its own text names it";
  ChangeDir(str("\\"));
  EXPECT_EQ(take_text(CurrentDir()), "\\") << "the root keeps its single separator";
  // Root plus tmp is expected to be a directory, so a concatenated root path reaches real entries.
  EXPECT_EQ(FileType(_kvStrConcat(CurrentDir(), str("tmp"))), 2);
  EXPECT_EQ(live_string_count(), 0);
}

// Names in code page 1252, as programs wrote them, against the UTF-8 names Linux keeps: found,
// made in UTF-8, and listed back in the code page where they read in it.
TEST_F(Directories, CodePageNamesReachUtf8EntriesAndComeBackInTheCodePage) {
  scratch.write("caf\xC3\xA9.txt", "bonjour\r\n");             // café.txt
  scratch.write("\xC3\x84rger/gr\xC3\xBC\xC3\x9F.txt", "12");  // Ärger/grüß.txt
  scratch.write("\xC3\x84rger/\xE6\x97\xA5.txt", "");          // a name the code page lacks
  scratch.write("\xC3\x84rger/latin\xE9.txt", "");             // a name in another code page
  // Upper-case code-page letters still find the lower-case entry on disk.
  kvFileStream* in = ReadFile(str("CAF\xC9.TXT"));
  ASSERT_NE(in, nullptr);
  // ReadLine drops the CR LF.
  EXPECT_EQ(take_text(ReadLine(in)), "bonjour");
  CloseFile(in);
  // Both cases of the first letter find the folder.
  EXPECT_EQ(FileType(str("\xE4rger")), 2);
  EXPECT_EQ(FileType(str("\xC4rger\\gr\xFC\xDF.txt")), 1);
  kvFileStream* out = WriteFile(str("\xC4rger\\neu.txt"));
  ASSERT_NE(out, nullptr);
  WriteLine(out, str("x"));
  CloseFile(out);
  // The file created through a code-page name lands in the existing UTF-8 folder.
  EXPECT_EQ(contents(scratch.path() / "\xC3\x84rger/neu.txt"), "x\r\n") << "written in the folder";
  out = WriteFile(str("\xC4rger\\s\xFC\xDF.txt"));
  ASSERT_NE(out, nullptr);
  CloseFile(out);
  EXPECT_TRUE(std::filesystem::exists(scratch.path() / "\xC3\x84rger/s\xC3\xBC\xC3\x9F.txt"))
      << "a new name is made in UTF-8";

  Dir* dir = ReadDir(str("\xC4RGER"));
  ASSERT_NE(dir, nullptr);
  // Names the code page can spell come back in it; the two it cannot spell come back as their raw
  // bytes.
  EXPECT_THAT(walk(dir), UnorderedElementsAreArray(std::vector<std::string>{
                             ".", "..", "gr\xFC\xDF.txt", "neu.txt", "s\xFC\xDF.txt",
                             "\xE6\x97\xA5.txt", "latin\xE9.txt"}));
  CloseDir(dir);
  // Each name a listing gives opens the entry it came from.
  for (const char* listed : {"\xC4rger\\\xE6\x97\xA5.txt", "\xC4rger\\latin\xE9.txt"})
    EXPECT_EQ(FileType(str(listed)), 1) << listed;
  EXPECT_EQ(FileSize(str("\xC4rger\\GR\xDC*")), 2) << "a pattern in the code page's letters";

  const std::string here = std::filesystem::current_path().string();
  ChangeDir(str("\xE4rger"));
  // CurrentDir reports the folder in the code page and in its on-disk case, though ChangeDir was
  // given the other case.
  EXPECT_EQ(take_text(CurrentDir()), here + "/\xC4rger\\");
  EXPECT_EQ(live_string_count(), 0);
}

TEST_F(Directories, SizeAndTypeOfFilesDirectoriesAndPatterns) {
  scratch.write("five.txt", "12345");
  scratch.write("dir/inner.dat", std::string(300, 'i'));
  const struct {
    const char* name;
    int32_t size, type;
  } cases[] = {
      {"five.txt", 5, 1},     {"FIVE.TXT", 5, 1},       {"dir", 0, 2},
      {"dir\\", 0, 2},        {"missing", 0, 0},        {"dir\\inner.dat", 300, 1},
      {"dir\\*.dat", 300, 0}, {"dir\\in?er.*", 300, 0}, {"f*", 5, 0},
      {"*.none", 0, 0},
  };
  // For a pattern, FileSize gives the size of the matching file while FileType is always 0; a
  // directory has size 0.
  for (const auto& c : cases) {
    EXPECT_EQ(FileSize(str(c.name)), c.size) << c.name;
    EXPECT_EQ(FileType(str(c.name)), c.type) << c.name;
  }
  EXPECT_EQ(live_string_count(), 0);
}

TEST_F(Directories, CreateAndDeleteDirectories) {
  CreateDir(str("made"));
  EXPECT_EQ(FileType(str("made")), 2);
  CreateDir(str("made"));  // exists already: silent
  scratch.write("made/file", "x");
  DeleteDir(str("made"));
  EXPECT_EQ(FileType(str("made")), 2) << "only an empty directory goes";
  DeleteFile(str("made"));
  EXPECT_EQ(FileType(str("made")), 2) << "DeleteFile leaves directories alone";
  // The file goes first, named in other letter case; then the now empty folder goes, named with a
  // trailing backslash.
  DeleteFile(str("MADE\\FILE"));
  DeleteDir(str("Made\\"));
  EXPECT_EQ(FileType(str("made")), 0);
  // CreateDir makes no missing parents, so the call fails and leaves no "no" folder behind.
  CreateDir(str("no\\parent"));
  EXPECT_EQ(FileType(str("no")), 0);
  EXPECT_EQ(live_string_count(), 0);
}

TEST_F(Directories, CopyFileOverwritesButNeverLosesTheSource) {
  scratch.write("a.txt", "source bytes");
  scratch.write("b.txt", "an older and longer target");
  CopyFile(str("a.txt"), str("b.txt"));
  EXPECT_EQ(contents(scratch.path() / "b.txt"), "source bytes");
  CopyFile(str("A.TXT"), str("new.txt"));
  EXPECT_EQ(contents(scratch.path() / "new.txt"), "source bytes");

  // Copying a file onto itself by another spelling, or onto a hard link to it, must not truncate
  // the source before reading it.
  CopyFile(str("a.txt"), str("A.txt"));  // the same file by another spelling
  EXPECT_EQ(contents(scratch.path() / "a.txt"), "source bytes");
  std::filesystem::create_hard_link(scratch.path() / "a.txt", scratch.path() / "link.txt");
  CopyFile(str("a.txt"), str("link.txt"));
  EXPECT_EQ(contents(scratch.path() / "a.txt"), "source bytes");

  CopyFile(str("missing"), str("b.txt"));
  EXPECT_EQ(contents(scratch.path() / "b.txt"), "source bytes")
      << "a missing source touches nothing";
  std::filesystem::create_directory(scratch.path() / "dir");
  // A directory is neither copied as a source nor replaced as a target.
  CopyFile(str("dir"), str("c.txt"));
  EXPECT_EQ(FileType(str("c.txt")), 0);
  CopyFile(str("a.txt"), str("dir"));
  EXPECT_EQ(FileType(str("dir")), 2);
  EXPECT_EQ(live_string_count(), 0);
}

// Counts this process's open descriptors through /proc/self/fd; the iterator's own descriptor is
// counted each time, so differences between calls still hold.
size_t open_descriptors() {
  return static_cast<size_t>(std::distance(std::filesystem::directory_iterator("/proc/self/fd"),
                                           std::filesystem::directory_iterator()));
}

TEST_F(Directories, TheFileSystemOpensOnceAndShutDownEndsListingsAndFiles) {
  FileSystem* open = platform->fileSystem();
  ASSERT_NE(open, nullptr);
  // While a file system is open, a second open gives null.
  EXPECT_EQ(platform->openFileSystem(), nullptr);
  // Closing with a pointer that is not the open file system, here the debugger's address, leaves
  // it open.
  platform->closeFileSystem(reinterpret_cast<FileSystem*>(&debugger));
  EXPECT_EQ(platform->fileSystem(), open) << "only its own file system is closed";

  const size_t before = open_descriptors();
  ASSERT_NE(ReadDir(str(".")), nullptr);
  ASSERT_NE(WriteFile(str("left.txt")), nullptr);
  // One descriptor for the listing and one for the file.
  EXPECT_EQ(open_descriptors(), before + 2);
  // filesystem_destroy closes both handles the test left open and clears the platform's file
  // system; filesystem_create then makes a new one.
  filesystem_destroy();
  EXPECT_EQ(open_descriptors(), before);
  EXPECT_EQ(platform->fileSystem(), nullptr);
  ASSERT_TRUE(filesystem_create());
}

}  // namespace
