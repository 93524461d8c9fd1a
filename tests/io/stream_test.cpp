// The generic stream commands: the byte formats, short data, the existence check, CopyStream.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>

#include "io/file_commands.h"
#include "io/stream_commands.h"
#include "io_fixture.h"

using ::testing::ElementsAre;

namespace {

using Bytes = std::vector<uint8_t>;
using StreamCommands = IoRun;

// WriteFloat is WriteInt registered a second time; this reaches it as compiled code does, with
// a float in the argument slot.
void write_float(kvStream* s, float value) {
  // The address is looked up once, on the first call, from the table stream_link registers; at()
  // throws if that signature was never registered.
  static const uint32_t entry = registered(stream_link).at("WriteFloat%stream#float");
  // The call goes through a cdecl pointer that takes a float, so the value travels in the argument
  // slot as compiled code passes it. The four bytes written are the float's bits: 1.0f gives 00 00
  // 80 3F.
  reinterpret_cast<void(__attribute__((cdecl))*)(kvStream*, float)>(entry)(s, value);
}

// Each case writes into a fresh MemoryStream and compares the output. For example,
// WriteShort(0x12345) keeps 0x2345 and writes it low byte first, as 45 23.
TEST_F(StreamCommands, WritesEachValueInItsByteFormat) {
  const struct {
    const char* what;
    std::function<void(kvStream*)> write;
    Bytes bytes;
  } cases[] = {
      {"byte keeps the low 8 bits", [](kvStream* s) { WriteByte(s, 0x1FF); }, {0xFF}},
      {"short -1", [](kvStream* s) { WriteShort(s, -1); }, {0xFF, 0xFF}},
      {"short keeps the low 16 bits", [](kvStream* s) { WriteShort(s, 0x12345); }, {0x45, 0x23}},
      {"int low byte first", [](kvStream* s) { WriteInt(s, 0x01020304); }, {4, 3, 2, 1}},
      {"int -2", [](kvStream* s) { WriteInt(s, -2); }, {0xFE, 0xFF, 0xFF, 0xFF}},
      {"float 1.0", [](kvStream* s) { write_float(s, 1.0f); }, {0x00, 0x00, 0x80, 0x3F}},
      {"float -2.5", [](kvStream* s) { write_float(s, -2.5f); }, {0x00, 0x00, 0x20, 0xC0}},
      {"string abc", [](kvStream* s) { WriteString(s, str("abc")); }, {3, 0, 0, 0, 'a', 'b', 'c'}},
      {"empty string", [](kvStream* s) { WriteString(s, str("")); }, {0, 0, 0, 0}},
      {"string with a 0 byte",
       [](kvStream* s) { WriteString(s, str(std::string("a\0b", 3))); },
       {3, 0, 0, 0, 'a', 0, 'b'}},
      {"line", [](kvStream* s) { WriteLine(s, str("ab")); }, {'a', 'b', 0x0D, 0x0A}},
      {"empty line", [](kvStream* s) { WriteLine(s, str("")); }, {0x0D, 0x0A}},
  };
  for (const auto& c : cases) {
    MemoryStream s;
    c.write(&s);
    EXPECT_EQ(s.output, c.bytes) << c.what;
  }
  // The strings made by str() are handed to WriteString and WriteLine, which must release them, so
  // none stay live after all the cases.
  EXPECT_EQ(live_string_count(), 0) << "string arguments are released";
}

// Missing bytes count as zero: ReadInt on {0x34, 0x12} gives 0x00001234, and on no bytes gives 0.
TEST_F(StreamCommands, ReadsFixedSizeValuesWithMissingBytesAsZero) {
  const struct {
    const char* what;
    int32_t (*read)(kvStream*);
    Bytes bytes;
    int32_t value;
  } cases[] = {
      {"byte", ReadByte, {0xFF}, 255},
      {"byte at the end", ReadByte, {}, 0},
      {"short is not sign-extended", ReadShort, {0xFF, 0xFF}, 65535},
      {"short with one byte left", ReadShort, {0x34}, 0x34},
      {"int", ReadInt, {0xFE, 0xFF, 0xFF, 0xFF}, -2},
      {"int with two bytes left", ReadInt, {0x34, 0x12}, 0x1234},
      {"int at the end", ReadInt, {}, 0},
  };
  for (const auto& c : cases) {
    MemoryStream s(c.bytes);
    EXPECT_EQ(c.read(&s), c.value) << c.what;
  }
  MemoryStream one({0x00, 0x00, 0x80, 0x3F}), none;
  EXPECT_EQ(ReadFloat(&one), 1.0f);
  EXPECT_EQ(ReadFloat(&none), 0.0f);
}

// The prefix is a 4-byte little-endian length. A length of 5 with only 2 payload bytes gives "xy"
// padded with three 0 bytes. A negative length, or 0x7FFFFFFF, gives an empty string.
TEST_F(StreamCommands, ReadsStringsByTheirLengthPrefix) {
  const struct {
    const char* what;
    Bytes bytes;
    std::string text;
  } cases[] = {
      {"abc", {3, 0, 0, 0, 'a', 'b', 'c', 'z'}, "abc"},
      {"short payload padded with 0 bytes", {5, 0, 0, 0, 'x', 'y'}, std::string("xy\0\0\0", 5)},
      {"length 0", {0, 0, 0, 0, 'a'}, ""},
      {"nothing at all", {}, ""},
      {"length but no payload", {2, 0, 0, 0}, ""},
      {"negative length", {0xFF, 0xFF, 0xFF, 0xFF, 'a'}, ""},
      {"length past the limit", {0xFF, 0xFF, 0xFF, 0x7F, 'a', 'b'}, ""},
  };
  // take_text deletes each returned string, which is why the live count below must be 0.
  for (const auto& c : cases) {
    MemoryStream s(c.bytes);
    EXPECT_EQ(take_text(ReadString(&s)), c.text) << c.what;
  }
  EXPECT_EQ(live_string_count(), 0);
}

// For 'a' CR 'b' CR LF 'c', every CR is dropped and the first line is "ab". The end of the data
// ends "c", and reading after the end gives "".
TEST_F(StreamCommands, ReadsLinesUpToLfDroppingEveryCr) {
  MemoryStream s({'a', 0x0D, 'b', 0x0D, 0x0A, 'c'});
  EXPECT_EQ(take_text(ReadLine(&s)), "ab");
  EXPECT_EQ(take_text(ReadLine(&s)), "c");
  EXPECT_EQ(take_text(ReadLine(&s)), "");

  // A lone LF and the sequence CR CR LF each end an empty line, and the last line leaves the
  // stream at its end.
  MemoryStream blank({0x0A, 0x0D, 0x0D, 0x0A, 'x', 0x0A});
  EXPECT_EQ(take_text(ReadLine(&blank)), "");
  EXPECT_EQ(take_text(ReadLine(&blank)), "");
  EXPECT_EQ(take_text(ReadLine(&blank)), "x");
  EXPECT_EQ(Eof(&blank), 1);
}

TEST_F(StreamCommands, EveryStreamIsLiveExactlyWhileItExists) {
  auto* s = new MemoryStream();
  EXPECT_TRUE(stream_is_live(s));
  EXPECT_EQ(error_of([&] { Eof(s); }), "");
  // The address is kept only as a number, so the stream can be deleted and the same address passed
  // in afterwards.
  volatile uintptr_t handle = reinterpret_cast<uintptr_t>(s);  // a stale handle, on purpose
  delete s;
  kvStream* stale = reinterpret_cast<kvStream*>(handle);
  EXPECT_FALSE(stream_is_live(stale));
  EXPECT_EQ(error_of([&] { Eof(stale); }), "Stream does not exist");
}

// The handle 0x1000 names no stream, so each of the 16 calls must fail the existence check. The
// string arguments are still released, and the last debugger line is the error.
TEST_F(StreamCommands, EveryCommandChecksItsStreamsFirstAndStillReleasesItsString) {
  kvStream* gone = bogus<kvStream>();
  MemoryStream live;
  const std::function<void()> calls[] = {
      [&] { Eof(gone); },
      [&] { ReadAvail(gone); },
      [&] { ReadByte(gone); },
      [&] { ReadShort(gone); },
      [&] { ReadInt(gone); },
      [&] { ReadFloat(gone); },
      [&] { delete ReadString(gone); },
      [&] { delete ReadLine(gone); },
      [&] { WriteByte(gone, 1); },
      [&] { WriteShort(gone, 1); },
      [&] { WriteInt(gone, 1); },
      [&] { write_float(gone, 1.0f); },
      [&] { WriteString(gone, str("x")); },
      [&] { WriteLine(gone, str("x")); },
      [&] { CopyStream(gone, &live, 16384); },
      [&] { CopyStream(&live, gone, 16384); },
  };
  for (size_t i = 0; i < std::size(calls); ++i)
    EXPECT_EQ(error_of(calls[i]), "Stream does not exist") << "call " << i;
  EXPECT_EQ(live_string_count(), 0);
  EXPECT_EQ(debugger.calls.back(), "error: Stream does not exist");
}

class CopyStreamTest : public IoRun {
 protected:
  // Writes `size` bytes of 'q' to source.bin and opens it with ReadFile; each test closes it with
  // CloseFile.
  kvStream* source_of(size_t size) {
    scratch.write("source.bin", std::string(size, 'q'));
    kvStream* s = ReadFile(str("source.bin"));
    EXPECT_NE(s, nullptr);
    return s;
  }
};

// 40000 bytes in blocks of 16384 make writes of 16384, 16384 and 7232 (40000 - 32768). Blocks of 1
// copy 5 bytes in five writes. The largest block size, 0x100000, copies 3 bytes in one write, and
// an empty source makes no write.
TEST_F(CopyStreamTest, CopiesInBlocksUntilAShortBlockOrTheEnd) {
  const struct {
    size_t size;
    int32_t block;
    std::vector<int32_t> writes;
  } cases[] = {
      {40000, 16384, {16384, 16384, 7232}},
      {32768, 16384, {16384, 16384}},  // the source reports 1 after two blocks
      {0, 16384, {}},
      {5, 1, {1, 1, 1, 1, 1}},
      {3, 0x100000, {3}},
  };
  for (const auto& c : cases) {
    kvStream* source = source_of(c.size);
    MemoryStream destination;
    // With fixedEof at 0 the destination never reports its end; the next test shows that a
    // destination at its end gets nothing.
    destination.fixedEof = 0;
    CopyStream(source, &destination, c.block);
    EXPECT_EQ(destination.writes, c.writes) << c.size << " bytes in blocks of " << c.block;
    EXPECT_EQ(destination.output.size(), c.size);
    CloseFile(static_cast<kvFileStream*>(source));
  }
}

TEST_F(CopyStreamTest, CopiesNothingIntoAStreamAtItsEnd) {
  kvStream* source = source_of(100);
  kvStream* writeOnly = WriteFile(str("out.bin"));
  // The file just opened with WriteFile reports its end, so the source position stays at 0 and
  // out.bin stays empty.
  CopyStream(source, writeOnly, 16384);
  EXPECT_EQ(FilePos(static_cast<kvFileStream*>(source)), 0) << "nothing was taken from the source";
  CloseFile(static_cast<kvFileStream*>(writeOnly));
  EXPECT_EQ(std::filesystem::file_size(scratch.path() / "out.bin"), 0u);
}

TEST_F(CopyStreamTest, RefusesABlockSizeOutside1To1048576) {
  MemoryStream source(Bytes(10, 7)), destination;
  destination.fixedEof = 0;
  for (int32_t size : {0, -1, 0x100001}) {
    // The size check runs only with debugFlag 1. With 0 there is no error, yet nothing is copied
    // either, so the destination stays empty.
    debugFlag = 1;
    EXPECT_EQ(error_of([&] { CopyStream(&source, &destination, size); }), "Illegal buffer size")
        << size;
    debugFlag = 0;
    EXPECT_EQ(error_of([&] { CopyStream(&source, &destination, size); }), "") << size;
    EXPECT_TRUE(destination.output.empty()) << "without the check nothing is copied";
  }
}

}  // namespace
