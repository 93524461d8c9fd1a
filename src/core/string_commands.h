#pragma once
#include <cstdint>

class kvStr;

// The string commands. Every string argument belongs to the command: the editing commands
// (Left, Right, Replace, Mid, Upper, Lower, Trim, LSet, RSet) change their first argument and
// return that same cell; the others release their string arguments. Positions are 1-based and
// count bytes; case mapping is plain ASCII.
namespace string_commands {
kvStr* String(kvStr* s, int32_t repeat);
kvStr* Left(kvStr* s, int32_t count);
kvStr* Right(kvStr* s, int32_t count);
kvStr* Replace(kvStr* s, kvStr* from, kvStr* to);
int32_t Instr(kvStr* s, kvStr* find, int32_t from);
kvStr* Mid(kvStr* s, int32_t start, int32_t count);
kvStr* Upper(kvStr* s);
kvStr* Lower(kvStr* s);
kvStr* Trim(kvStr* s);
kvStr* LSet(kvStr* s, int32_t size);
kvStr* RSet(kvStr* s, int32_t size);
kvStr* Chr(int32_t ascii);
int32_t Asc(kvStr* s);
int32_t Len(kvStr* s);
kvStr* Hex(int32_t value);
kvStr* Bin(int32_t value);
kvStr* CurrentDate();
kvStr* CurrentTime();
}  // namespace string_commands
