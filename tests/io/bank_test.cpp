// Memory banks: sizes and capacity, zeroed growth, peeks and pokes, copies, stream transfers,
// and the checks the debug flag switches on.
#include <gtest/gtest.h>

#include <functional>

#include "io/bank_commands.h"
#include "io/file_commands.h"
#include "io_fixture.h"

namespace {

using Banks = IoRun;

// Copies exactly size bytes, not the capacity, so comparisons see only the bank's visible
// contents.
std::vector<uint8_t> bytes_of(const kvBank* bank) {
  return {bank->data.get(), bank->data.get() + bank->size};
}

void poke_float(kvBank* bank, int32_t offset, float value) {
  // PokeFloat is looked up once by its registered signature and called cdecl, so the float is
  // passed on the stack as compiled code passes it.
  static const uint32_t entry = registered(bank_link).at("PokeFloat%bank%offset#value");
  reinterpret_cast<void(__attribute__((cdecl))*)(kvBank*, int32_t, float)>(entry)(bank, offset,
                                                                                  value);
}

TEST_F(Banks, GrowthZeroesNewBytesAndCapacityFollowsItsRule) {
  kvBank* bank = CreateBank(10);
  EXPECT_EQ(BankSize(bank), 10);
  // Capacity is the size rounded up to a multiple of 16, so 10 gives 16.
  EXPECT_EQ(bank->capacity, 16);
  for (int i = 0; i < 10; ++i) PokeByte(bank, i, 0xAA);
  const uint8_t* block = bank->data.get();
  ResizeBank(bank, 14);
  EXPECT_EQ(bank->data.get(), block) << "grows in place within the capacity";
  EXPECT_EQ(bytes_of(bank), (std::vector<uint8_t>{0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA,
                                                  0xAA, 0xAA, 0, 0, 0, 0}));
  for (int i = 10; i < 14; ++i) PokeByte(bank, i, 0xBB);
  ResizeBank(bank, 20);
  EXPECT_EQ(bank->capacity, 32) << "1.5 times 16, rounded up to 16";
  EXPECT_EQ(PeekByte(bank, 13), 0xBB) << "contents move with the block";
  for (int i = 14; i < 20; ++i) EXPECT_EQ(PeekByte(bank, i), 0) << i;

  for (int i = 0; i < 20; ++i) PokeByte(bank, i, 0xCC);
  // Bytes 5 to 19 still hold 0xCC in the block after the shrink, so growing back to 20 must clear
  // them, not only bytes beyond the old capacity.
  ResizeBank(bank, 5);
  EXPECT_EQ(bank->capacity, 32) << "shrinking keeps the block";
  ResizeBank(bank, 20);
  for (int i = 5; i < 20; ++i)
    EXPECT_EQ(PeekByte(bank, i), 0) << "old bytes do not come back: " << i;
  ResizeBank(bank, 100);
  // 100 exceeds 1.5 × 32 = 48, so the size itself is rounded up to a multiple of 16, giving 112.
  EXPECT_EQ(bank->capacity, 112) << "a growth beyond 1.5 times takes the size itself";

  kvBank* empty = CreateBank(0);
  EXPECT_EQ(BankSize(empty), 0);
  EXPECT_EQ(empty->capacity, 0);
}

TEST_F(Banks, ValuesAreLittleEndianAtAnyOffset) {
  kvBank* bank = CreateBank(9);
  // 258 is 0x0102, so byte 0 holds 2 and byte 1 holds 1.
  PokeInt(bank, 0, 258);
  EXPECT_EQ(PeekByte(bank, 0), 2);
  EXPECT_EQ(PeekByte(bank, 1), 1);
  PokeShort(bank, 5, -1);
  EXPECT_EQ(PeekShort(bank, 5), 65535) << "not sign-extended";
  // Only the low byte of 0x1FF is stored.
  PokeByte(bank, 8, 0x1FF);
  EXPECT_EQ(PeekByte(bank, 8), 255);
  PokeInt(bank, 1, -123456789);
  EXPECT_EQ(PeekInt(bank, 1), -123456789) << "unaligned";
  poke_float(bank, 3, -2.5f);
  EXPECT_EQ(PeekFloat(bank, 3), -2.5f);
  // -2.5f has the bit pattern 0xC0200000, read back as an int through the same four bytes.
  EXPECT_EQ(PeekInt(bank, 3), static_cast<int32_t>(0xC0200000));
}

TEST_F(Banks, RangesAreCheckedByTheirLastByteWithTheDebugFlag) {
  kvBank* five = CreateBank(5);
  kvBank* none = CreateBank(0);
  // An access passes when its last byte, offset + width − 1, is inside the bank: an int at 1 of 5
  // ends at byte 4 and passes, while one at 2 would end at 5. An offset of INT32_MAX must fail
  // rather than wrap, and a count of 0 passes even into an empty bank.
  const struct {
    const char* what;
    std::function<void()> call;
    const char* error;
  } cases[] = {
      {"PokeInt at 1 of 5", [&] { PokeInt(five, 1, 7); }, ""},
      {"PokeInt at 2 of 5", [&] { PokeInt(five, 2, 7); }, "Offset out of range"},
      {"PeekInt at 2 of 5", [&] { PeekInt(five, 2); }, "Offset out of range"},
      {"PeekShort at 3 of 5", [&] { PeekShort(five, 3); }, ""},
      {"PeekShort at 4 of 5", [&] { PeekShort(five, 4); }, "Offset out of range"},
      {"PeekByte at 5 of 5", [&] { PeekByte(five, 5); }, "Offset out of range"},
      {"PeekByte of an empty bank", [&] { PeekByte(none, 0); }, "Offset out of range"},
      {"PokeByte of an empty bank", [&] { PokeByte(none, 0, 1); }, "Offset out of range"},
      {"PeekFloat at 1 of 5", [&] { PeekFloat(five, 1); }, ""},
      {"negative offset", [&] { PeekByte(five, -1); }, "Offset out of range"},
      {"offset that wraps", [&] { PeekInt(five, INT32_MAX); }, "Offset out of range"},
      {"CopyBank of 5 bytes", [&] { CopyBank(five, 0, five, 0, 5); }, ""},
      {"CopyBank of nothing into an empty bank", [&] { CopyBank(five, 1, none, 0, 0); }, ""},
      {"CopyBank past the source", [&] { CopyBank(five, 2, five, 0, 4); }, "Offset out of range"},
      {"CopyBank past the destination", [&] { CopyBank(five, 0, five, 1, 5); },
       "Offset out of range"},
      {"CopyBank negative count", [&] { CopyBank(five, 0, five, 0, -1); }, "Offset out of range"},
      {"PeekByte of a freed bank", [&] { PeekByte(bogus<kvBank>(), 0); }, "kvBank does not exist"},
      {"BankSize of no bank", [&] { BankSize(nullptr); }, "kvBank does not exist"},
      {"ResizeBank of no bank", [&] { ResizeBank(bogus<kvBank>(), 1); }, "kvBank does not exist"},
      {"CopyBank from no bank", [&] { CopyBank(bogus<kvBank>(), 0, five, 0, 1); },
       "kvBank does not exist"},
  };
  // Each case expects its error text, or the empty string for none; all of them run with the debug
  // flag set, which the test only clears afterwards.
  for (const auto& c : cases) EXPECT_EQ(error_of(c.call), c.error) << c.what;

  debugFlag = 0;
  EXPECT_EQ(error_of([&] { PeekByte(five, 5); }), "") << "without the flag ranges are trusted";
}

TEST_F(Banks, NegativeSizesAreRefusedInEveryBuild) {
  // Size checks do not depend on debugFlag: both settings refuse a negative size and leave the
  // bank at its old size.
  for (uint8_t flag : {0, 1}) {
    debugFlag = flag;
    kvBank* bank = CreateBank(3);
    EXPECT_EQ(error_of([&] { CreateBank(-1); }), "Illegal bank size");
    EXPECT_EQ(error_of([&] { ResizeBank(bank, -4); }), "Illegal bank size");
    EXPECT_EQ(BankSize(bank), 3);
  }
  // One bank of 3 survives from each pass, and the refused CreateBank(-1) made none.
  EXPECT_EQ(live_bank_count(), 2u);
}

TEST_F(Banks, CopyBankMovesOverlappingRangesAsThroughABuffer) {
  kvBank* bank = CreateBank(6);
  for (int i = 0; i < 4; ++i) PokeByte(bank, i, i + 1);
  // Copying bytes 0..3 onto 1..4 of the same bank; a forward byte loop would repeat the 1, and the
  // expected 1, 1, 2, 3, 4 rules that out.
  CopyBank(bank, 0, bank, 1, 4);
  EXPECT_EQ(bytes_of(bank), (std::vector<uint8_t>{1, 1, 2, 3, 4, 0}));
  CopyBank(bank, 2, bank, 0, 4);
  EXPECT_EQ(bytes_of(bank), (std::vector<uint8_t>{2, 3, 4, 0, 4, 0}));
  kvBank* other = CreateBank(3);
  // Bytes 1 to 3 of the first bank (3, 4, 0) go into a separate bank of 3.
  CopyBank(bank, 1, other, 0, 3);
  EXPECT_EQ(bytes_of(other), (std::vector<uint8_t>{3, 4, 0}));
}

TEST_F(Banks, FreeBankFreesOnceAndIgnoresAnyOtherHandle) {
  kvBank* bank = CreateBank(4);
  CreateBank(8);
  // A second FreeBank of the same handle, or of null, raises nothing under either flag and frees
  // nothing more.
  FreeBank(bank);
  EXPECT_EQ(live_bank_count(), 1u);
  for (uint8_t flag : {1, 0}) {
    debugFlag = flag;
    EXPECT_EQ(error_of([&] { FreeBank(bank); }), "");
    EXPECT_EQ(error_of([&] { FreeBank(nullptr); }), "");
  }
  EXPECT_EQ(live_bank_count(), 1u);
  // bank_destroy frees the bank of 8, which the test never kept a handle to.
  bank_destroy();
  EXPECT_EQ(live_bank_count(), 0u);
}

TEST_F(Banks, StreamTransfersMoveTheirRangeAndAShortReadLeavesTheRest) {
  kvBank* bank = CreateBank(8);
  for (int i = 0; i < 8; ++i) PokeByte(bank, i, 0x10 + i);
  kvFileStream* out = WriteFile(str("bank.bin"));
  // Writes bytes 2 to 6, values 0x12 to 0x16, and returns the count written.
  EXPECT_EQ(WriteBytes(bank, out, 2, 5), 5);
  CloseFile(out);

  kvBank* into = CreateBank(8);
  for (int i = 0; i < 8; ++i) PokeByte(into, i, 0xEE);
  kvFileStream* in = ReadFile(str("bank.bin"));
  // Asks for 7 bytes at offset 1; the file holds 5, so bytes 1 to 5 are filled and bytes 6 and 7
  // keep 0xEE.
  EXPECT_EQ(ReadBytes(into, in, 1, 7), 5) << "only five bytes in the file";
  EXPECT_EQ(bytes_of(into), (std::vector<uint8_t>{0xEE, 0x12, 0x13, 0x14, 0x15, 0x16, 0xEE, 0xEE}));
  EXPECT_EQ(ReadBytes(into, in, 0, 0), 0);

  MemoryStream memory({1, 2, 3});
  EXPECT_EQ(ReadBytes(into, &memory, 0, 2), 2) << "any kind of stream";
  // The two bytes 1 and 2, read little-endian, give 0x0201.
  EXPECT_EQ(PeekShort(into, 0), 0x0201);

  // Offset 4 plus 5 bytes would end at byte 8 of an 8-byte bank.
  EXPECT_EQ(error_of([&] { ReadBytes(into, in, 4, 5); }), "Offset out of range");
  EXPECT_EQ(error_of([&] { WriteBytes(into, bogus<kvStream>(), 0, 1); }), "Stream does not exist");
  EXPECT_EQ(error_of([&] { WriteBytes(bogus<kvBank>(), in, 0, 1); }), "kvBank does not exist");
}

}  // namespace
