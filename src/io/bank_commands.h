#pragma once
#include <cstdint>

#include "core/kv_str.h"
#include "io/bank.h"
#include "io/stream.h"

// The bank module's commands. Values are little-endian and need no alignment. With the debug
// flag on, handles and ranges are checked; without it they are trusted.
kvBank* CreateBank(int32_t size);
void FreeBank(kvBank* bank);
int32_t BankSize(kvBank* bank);
void ResizeBank(kvBank* bank, int32_t size);
void CopyBank(kvBank* source, int32_t sourceOffset, kvBank* destination, int32_t destinationOffset,
              int32_t count);
int32_t PeekByte(kvBank* bank, int32_t offset);
int32_t PeekShort(kvBank* bank, int32_t offset);
int32_t PeekInt(kvBank* bank, int32_t offset);
float PeekFloat(kvBank* bank, int32_t offset);
void PokeByte(kvBank* bank, int32_t offset, int32_t value);
void PokeShort(kvBank* bank, int32_t offset, int32_t value);
// Also PokeFloat: the float arrives as its bit pattern in the same argument slot.
void PokeInt(kvBank* bank, int32_t offset, int32_t bits);
int32_t ReadBytes(kvBank* bank, kvStream* stream, int32_t offset, int32_t count);
int32_t WriteBytes(kvBank* bank, kvStream* stream, int32_t offset, int32_t count);
int32_t CallDLL(kvStr* library, kvStr* procedure, kvBank* in, kvBank* out);

// The banks the program holds.
size_t live_bank_count();
