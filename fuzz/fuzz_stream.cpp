// The stream reads of files and banks: the input opened as ReadFile opens a file, then read
// value by value with the read commands (and into a bank) until the end of the file. The
// input's first byte picks the order of the reads, as programs read in any order.
#include <cstdint>
#include <memory>
#include <string>

#include "fuzz_support.h"
#include "io/bank.h"
#include "io/bank_commands.h"
#include "io/file_stream.h"
#include "io/stream_commands.h"

namespace {

constexpr int32_t kBankSize = 64;
constexpr int kReads = 9;
constexpr int kLongest = 4096;  // reads per input at most

void read_one(kvFileStream& stream, kvBank* bank, int which) {
  switch (which) {
    case 0: ReadByte(&stream); break;
    case 1: ReadShort(&stream); break;
    case 2: ReadInt(&stream); break;
    case 3: ReadFloat(&stream); break;
    case 4: delete ReadString(&stream); break;
    case 5: delete ReadLine(&stream); break;
    case 6: ReadBytes(bank, &stream, 0, kBankSize); break;
    case 7: ReadAvail(&stream); break;
    default: ReadBytes(bank, &stream, kBankSize / 2, kBankSize / 2); break;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const fuzz::Run run;
  if (size == 0) return 0;
  const std::string path = fuzz::input_file(data + 1, size - 1, "stream.dat");
  std::unique_ptr<os::BufferedFile> file =
      os::BufferedFile::open(path, os::BufferedFile::Mode::kRead);
  if (!file) return 0;
  kvFileStream stream(std::move(file));
  kvBank* bank = CreateBank(kBankSize);
  for (int i = 0; i < kLongest && !Eof(&stream); ++i)
    read_one(stream, bank, (data[0] + i) % kReads);
  FreeBank(bank);
  return 0;
}
