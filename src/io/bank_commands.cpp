/*
 * Script commands over byte banks. Each bank made by CreateBank stays in the module's handle set
 * until FreeBank takes it or bank_destroy clears them all. Reads and writes go through peek and
 * poke, which copy one, two or four bytes with memcpy. Handle and range checks run only while the
 * debug flag is set; the negative size check runs always.
 */
#include "io/bank_commands.h"

#include <cstring>
#include <memory>

#include "base/kv_ex.h"
#include "base/modules.h"
#include "base/run_state.h"
#include "base/handle_set.h"
#include "platform/platform_runtime.h"

namespace {

// The module's state: the live banks.
struct BankState {
  HandleSet<kvBank> bankSet;
};
BankState bankState;

void debug_bank(const kvBank* bank) {
  // A handle is known only while the set still holds it, so a freed bank fails this check.
  if (debugFlag && !bankState.bankSet.find(bank)) raise_runtime_error("kvBank does not exist");
}

// A range must lie within the contents; negative offsets and counts never do.
void debug_bank_offset(const kvBank* bank, int32_t offset, int32_t count) {
  if (!debugFlag) return;
  debug_bank(bank);
  // The sum is taken in 64 bits so it cannot wrap: offset 2147483647 with count 1 gives
  // 2147483648, which exceeds any size, where a 32-bit sum would turn negative.
  if (offset < 0 || count < 0 || int64_t{offset} + count > bank->size)
    raise_runtime_error("Offset out of range");
}

void check_size(int32_t size) {
  if (size < 0) raise_runtime_error("Illegal bank size");
}

uint32_t peek(const kvBank* bank, int32_t offset, int32_t width) {
  debug_bank_offset(bank, offset, width);
  // value starts at 0 and only its first width bytes are filled, so narrow reads come back
  // unsigned: bytes 0x34 0x12 read as a short give 0x1234, and 0xFF 0xFF give 65535, not -1.
  uint32_t value = 0;
  std::memcpy(&value, bank->data.get() + offset, static_cast<size_t>(width));
  return value;
}

void poke(kvBank* bank, int32_t offset, uint32_t value, int32_t width) {
  debug_bank_offset(bank, offset, width);
  // The first width bytes of value are stored, which are its low bytes in little-endian order:
  // PokeByte with 300 stores 44.
  std::memcpy(bank->data.get() + offset, &value, static_cast<size_t>(width));
}

}  // namespace

kvBank* CreateBank(int32_t size) {
  check_size(size);
  return bankState.bankSet.add(std::make_unique<kvBank>(size));
}

void FreeBank(kvBank* bank) { bankState.bankSet.take(bank); }

int32_t BankSize(kvBank* bank) {
  debug_bank(bank);
  return bank->size;
}

void ResizeBank(kvBank* bank, int32_t size) {
  debug_bank(bank);
  check_size(size);
  bank->resize(size);
}

void CopyBank(kvBank* source, int32_t sourceOffset, kvBank* destination, int32_t destinationOffset,
              int32_t count) {
  debug_bank_offset(source, sourceOffset, count);
  debug_bank_offset(destination, destinationOffset, count);
  // memmove lets the two ranges overlap within one bank; a count of 0 or less copies nothing.
  if (count > 0)
    std::memmove(destination->data.get() + destinationOffset, source->data.get() + sourceOffset,
                 static_cast<size_t>(count));
}

int32_t PeekByte(kvBank* bank, int32_t offset) {
  return static_cast<int32_t>(peek(bank, offset, 1));
}
int32_t PeekShort(kvBank* bank, int32_t offset) {
  return static_cast<int32_t>(peek(bank, offset, 2));
}
int32_t PeekInt(kvBank* bank, int32_t offset) {
  return static_cast<int32_t>(peek(bank, offset, 4));
}

float PeekFloat(kvBank* bank, int32_t offset) {
  const uint32_t bits = peek(bank, offset, 4);
  float value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

void PokeByte(kvBank* bank, int32_t offset, int32_t value) {
  poke(bank, offset, static_cast<uint32_t>(value), 1);
}
void PokeShort(kvBank* bank, int32_t offset, int32_t value) {
  poke(bank, offset, static_cast<uint32_t>(value), 2);
}
void PokeInt(kvBank* bank, int32_t offset, int32_t bits) {
  poke(bank, offset, static_cast<uint32_t>(bits), 4);
}

int32_t ReadBytes(kvBank* bank, kvStream* stream, int32_t offset, int32_t count) {
  debug_bank_offset(bank, offset, count);
  debug_stream(stream);
  return stream->read(bank->data.get() + offset, count);
}

int32_t WriteBytes(kvBank* bank, kvStream* stream, int32_t offset, int32_t count) {
  debug_bank_offset(bank, offset, count);
  debug_stream(stream);
  return stream->write(bank->data.get() + offset, count);
}

int32_t CallDLL(kvStr* library, kvStr* procedure, kvBank* in, kvBank* out) {
  // Both strings are released when this returns; a missing bank goes over as a null pointer with
  // size 0.
  const StrArg ownedLibrary(library), ownedProcedure(procedure);
  if (in) debug_bank(in);
  if (out) debug_bank(out);
  return runtimePlatform->callDll(*library, *procedure, in ? in->data.get() : nullptr,
                                  in ? in->size : 0, out ? out->data.get() : nullptr,
                                  out ? out->size : 0);
}

size_t live_bank_count() { return bankState.bankSet.size(); }

bool bank_create() { return true; }

bool bank_destroy() {
  bankState.bankSet.clear();
  return true;
}

void bank_link(const Registrar& r) {
  // The leading sign marks the result (% an int or handle, # a float, $ a string, none for no
  // result) and each parameter's sign marks its type; =0 sets a default.
  r.command<CreateBank>("%CreateBank%size=0");
  r.command<FreeBank>("FreeBank%bank");
  r.command<BankSize>("%BankSize%bank");
  r.command<ResizeBank>("ResizeBank%bank%size");
  r.command<CopyBank>("CopyBank%src_bank%src_offset%dest_bank%dest_offset%count");
  r.command<PeekByte>("%PeekByte%bank%offset");
  r.command<PeekShort>("%PeekShort%bank%offset");
  r.command<PeekInt>("%PeekInt%bank%offset");
  r.command<PeekFloat>("#PeekFloat%bank%offset");
  r.command<PokeByte>("PokeByte%bank%offset%value");
  r.command<PokeShort>("PokeShort%bank%offset%value");
  r.command<PokeInt>("PokeInt%bank%offset%value");
  r.command<PokeInt>("PokeFloat%bank%offset#value");
  r.command<ReadBytes>("%ReadBytes%bank%file%offset%count");
  r.command<WriteBytes>("%WriteBytes%bank%file%offset%count");
  r.command<CallDLL>("%CallDLL$dll_name$func_name%in_bank=0%out_bank=0");
}
