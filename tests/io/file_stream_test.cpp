// Files as streams: open modes and their failures, Eof and ReadAvail, buffered reads and writes
// mixed with seeks, closing.
#include <gtest/gtest.h>

#include <random>

#include "io/file_commands.h"
#include "io/stream_commands.h"
#include "io_fixture.h"

namespace {

using FileStreams = IoRun;

TEST_F(FileStreams, OpenModesFindCreateAndRefuseAsTheirModeSays) {
  scratch.write("data.txt", "kept");
  std::filesystem::create_directory(scratch.path() / "folder");
  const struct {
    // Each case carries the open command itself, so one loop covers ReadFile, OpenFile and
    // WriteFile.
    kvFileStream* (*open)(kvStr*);
    const char* name;
    bool opens;
  } cases[] = {
      {ReadFile, "missing.txt", false},
      {OpenFile, "missing.txt", false},
      {ReadFile, "data.txt", true},
      {OpenFile, "data.txt", true},
      {ReadFile, "folder", false},
      {OpenFile, "folder", false},
      {WriteFile, "folder", false},
      {WriteFile, "nowhere/new.txt", false},
      {ReadFile, "", false},
      {ReadFile, "DATA.TXT", true},
      {ReadFile, "c:folder\\..\\data.txt", true},
  };
  // A folder fails in every mode, an empty name and a path through a missing folder fail too, and
  // a drive letter with a .. step still reaches the file.
  for (const auto& c : cases) {
    kvFileStream* f = c.open(str(c.name));
    EXPECT_EQ(f != nullptr, c.opens) << c.name;
    if (f) CloseFile(f);
  }
  EXPECT_EQ(contents(scratch.path() / "data.txt"), "kept")
      << "read and update opens keep the contents";
  // Each handle the loop opened was closed, and each name string was freed.
  EXPECT_EQ(open_file_count(), 0u);
  EXPECT_EQ(live_string_count(), 0);

  kvFileStream* made = WriteFile(str("missing.txt"));
  ASSERT_NE(made, nullptr);
  CloseFile(made);
  EXPECT_EQ(contents(scratch.path() / "missing.txt"), "") << "WriteFile creates the file empty";
  CloseFile(WriteFile(str("data.txt")));
  EXPECT_EQ(contents(scratch.path() / "data.txt"), "") << "WriteFile empties an existing file";
}

TEST_F(FileStreams, EofAndReadAvailFollowTheReadAheadBuffer) {
  scratch.write("hundred.bin", std::string(100, 'x'));
  scratch.write("empty.bin", "");
  kvFileStream* f = ReadFile(str("hundred.bin"));
  // A fresh file has read nothing ahead; after one byte of a 100-byte file, the other 99 are
  // already buffered.
  EXPECT_EQ(ReadAvail(f), 0) << "nothing read ahead yet";
  EXPECT_EQ(ReadByte(f), 'x');
  EXPECT_EQ(ReadAvail(f), 99);
  EXPECT_EQ(Eof(f), 0);
  uint8_t rest[99];
  // f->read takes the remaining 99 bytes straight through the stream.
  EXPECT_EQ(f->read(rest, 99), 99);
  EXPECT_EQ(ReadAvail(f), 0);
  EXPECT_EQ(Eof(f), 1);
  // A read past the end gives 0.
  EXPECT_EQ(ReadByte(f), 0);
  CloseFile(f);

  kvFileStream* empty = ReadFile(str("empty.bin"));
  // An empty file is at its end before any read.
  EXPECT_EQ(Eof(empty), 1);
  kvFileStream* update = OpenFile(str("hundred.bin"));
  EXPECT_EQ(Eof(update), 0);
  // The Eof call filled the buffer, so all 100 bytes are now available.
  EXPECT_EQ(ReadAvail(update), 100) << "Eof reads ahead";
  // Seeking to the size puts the position at the end, so Eof turns 1.
  EXPECT_EQ(SeekFile(update, 100), 100);
  EXPECT_EQ(Eof(update), 1);
  kvFileStream* writeOnly = WriteFile(str("w.bin"));
  WriteInt(writeOnly, 7);
  EXPECT_EQ(Eof(writeOnly), 1) << "a file open for writing only is always at its end";
  EXPECT_EQ(ReadByte(writeOnly), 0);
  EXPECT_EQ(ReadAvail(writeOnly), 0);
}

TEST_F(FileStreams, ALineFileReadsBackAsWritten) {
  kvFileStream* out = WriteFile(str("level.txt"));
  WriteLine(out, str("first"));
  WriteLine(out, str(""));
  WriteString(out, str("tail"));
  CloseFile(out);
  // WriteLine ends each line with CR LF, and WriteString writes a 4-byte little-endian length and
  // then the bytes: 7 + 2 + 4 + 4 = 17.
  EXPECT_EQ(contents(scratch.path() / "level.txt"), std::string("first\r\n\r\n\x04\0\0\0tail", 17));

  kvFileStream* in = ReadFile(str("level.txt"));
  EXPECT_EQ(take_text(ReadLine(in)), "first");
  EXPECT_EQ(take_text(ReadLine(in)), "");
  EXPECT_EQ(take_text(ReadString(in)), "tail");
  EXPECT_EQ(Eof(in), 1);
  // Past the end, ReadLine gives an empty string.
  EXPECT_EQ(take_text(ReadLine(in)), "");
}

TEST_F(FileStreams, SeekAndPositionReportBytesFromTheStart) {
  scratch.write("ten.bin", "0123456789");
  kvFileStream* f = OpenFile(str("ten.bin"));
  EXPECT_EQ(FilePos(f), 0);
  EXPECT_EQ(ReadByte(f), '0');
  EXPECT_EQ(FilePos(f), 1) << "read ahead does not move the position the program sees";
  EXPECT_EQ(SeekFile(f, 25), 25) << "past the end is allowed";
  EXPECT_EQ(FilePos(f), 25);
  EXPECT_EQ(Eof(f), 1);
  // A negative seek returns -1.
  EXPECT_EQ(SeekFile(f, -1), -1);
  EXPECT_EQ(FilePos(f), 25) << "a failed move leaves the position";
  EXPECT_EQ(SeekFile(f, 4), 4);
  EXPECT_EQ(ReadByte(f), '4');
  // The write goes at the read position 5 and replaces '5' with 'X', and the following read gets
  // '6', so no stale read-ahead is served after a write.
  WriteByte(f, 'X');
  EXPECT_EQ(FilePos(f), 6);
  EXPECT_EQ(ReadByte(f), '6');
  CloseFile(f);
  EXPECT_EQ(contents(scratch.path() / "ten.bin"), "01234X6789");
}

// A random mix of reads, writes, seeks and position queries on a read-and-write file, each
// checked against the same operations on plain bytes: reads and writes in either order act
// at the position the one before left.
TEST_F(FileStreams, MixedBufferedOperationsAgreeWithPlainBytes) {
  // A fixed seed gives the same sequence on every run, so a failing step number can be reproduced.
  std::mt19937 random(1234);
  std::string model(3000, '\0');
  for (char& c : model) c = static_cast<char>(random());
  scratch.write("mixed.bin", model);
  kvFileStream* f = OpenFile(str("mixed.bin"));
  size_t pos = 0;
  const auto size_of = [&](int scale) { return static_cast<int32_t>(random() % scale); };
  for (int step = 0; step < 3000; ++step) {
    // One count in eight may reach 9999 bytes, to mix long transfers with short ones.
    const int32_t count = random() % 8 == 0 ? size_of(10000) : size_of(300);
    switch (random() % 4) {
      case 0: {
        std::string got(static_cast<size_t>(count), '\0');
        const int32_t n = f->read(got.data(), count);
        // The model's expected read: nothing once pos is at or past the end, otherwise the smaller
        // of count and what remains.
        const size_t expected =
            pos >= model.size() ? 0 : std::min<size_t>(count, model.size() - pos);
        ASSERT_EQ(static_cast<size_t>(n), expected) << "step " << step;
        ASSERT_EQ(got.substr(0, n), model.substr(std::min(pos, model.size()), n))
            << "step " << step;
        pos += n;
        break;
      }
      case 1: {
        std::string bytes(static_cast<size_t>(count), '\0');
        for (char& c : bytes) c = static_cast<char>(random());
        ASSERT_EQ(f->write(bytes.data(), count), count) << "step " << step;
        // A write after a seek beyond the end grows the model with zero bytes in the gap, as the
        // final comparison expects of the file.
        if (model.size() < pos + count) model.resize(pos + count, '\0');
        model.replace(pos, count, bytes);
        pos += count;
        break;
      }
      case 2:
        // Seeks go anywhere up to 199 bytes past the current end.
        pos = static_cast<size_t>(size_of(static_cast<int>(model.size()) + 200));
        ASSERT_EQ(SeekFile(f, static_cast<int32_t>(pos)), static_cast<int32_t>(pos));
        break;
      default:
        ASSERT_EQ(FilePos(f), static_cast<int32_t>(pos)) << "step " << step;
        // Eof is 1 exactly when the position is at or past the model's size.
        ASSERT_EQ(Eof(f), pos >= model.size() ? 1 : 0) << "step " << step;
        break;
    }
  }
  CloseFile(f);
  // After closing, the file equals the model byte for byte, so every buffered write reached the
  // disk.
  EXPECT_EQ(contents(scratch.path() / "mixed.bin"), model);
}

TEST_F(FileStreams, CloseFileClosesOnceAndChecksWithTheDebugFlag) {
  kvFileStream* f = WriteFile(str("a.bin"));
  WriteString(f, str("written"));
  CloseFile(f);
  // 7 bytes of text plus the 4-byte length make 11.
  EXPECT_EQ(contents(scratch.path() / "a.bin").size(), 11u) << "closing writes out the buffer";
  EXPECT_FALSE(stream_is_live(f));
  // With the debug flag on, a second close is an error.
  EXPECT_EQ(error_of([&] { CloseFile(f); }), "File does not exist");
  MemoryStream other;
  // A MemoryStream is a live stream but no file, so CloseFile refuses it and, as the last check
  // shows, leaves it alive.
  EXPECT_EQ(error_of([&] { CloseFile(reinterpret_cast<kvFileStream*>(&other)); }),
            "File does not exist")
      << "a live stream that is no file";
  debugFlag = 0;
  // Without the flag, bad handles pass silently.
  EXPECT_EQ(error_of([&] { CloseFile(f); }), "");
  EXPECT_EQ(error_of([&] { CloseFile(nullptr); }), "");
  EXPECT_TRUE(stream_is_live(&other));
}

TEST_F(FileStreams, ShutDownClosesWhatTheProgramLeftOpen) {
  kvFileStream* f = WriteFile(str("left.bin"));
  // Written little-endian, 0x64636261 is the bytes a, b, c, d that the contents check expects.
  WriteInt(f, 0x64636261);
  // A second handle to the same file is opened and never closed.
  ReadFile(str("left.bin"));
  EXPECT_EQ(open_file_count(), 2u);
  // Shutting down writes out the buffer of the file left open, as the abcd contents show.
  filesystem_destroy();
  EXPECT_EQ(open_file_count(), 0u);
  EXPECT_FALSE(stream_is_live(f));
  EXPECT_EQ(contents(scratch.path() / "left.bin"), "abcd");
  EXPECT_EQ(platform->fileSystem(), nullptr);
  ASSERT_TRUE(filesystem_create());
}

}  // namespace
