#pragma once
#include <cstdint>

#include "core/kv_str.h"
#include "io/stream.h"

// The generic stream commands: typed values in the runtime's byte formats (little-endian, no
// gaps), on a stream of any kind.
int32_t Eof(kvStream* stream);
int32_t ReadAvail(kvStream* stream);
int32_t ReadByte(kvStream* stream);
int32_t ReadShort(kvStream* stream);
int32_t ReadInt(kvStream* stream);
float ReadFloat(kvStream* stream);
kvStr* ReadString(kvStream* stream);
kvStr* ReadLine(kvStream* stream);
void WriteByte(kvStream* stream, int32_t value);
void WriteShort(kvStream* stream, int32_t value);
// Also WriteFloat: the float arrives as its bit pattern in the same argument slot.
void WriteInt(kvStream* stream, int32_t bits);
void WriteString(kvStream* stream, kvStr* text);
void WriteLine(kvStream* stream, kvStr* text);
void CopyStream(kvStream* source, kvStream* destination, int32_t blockSize);

// The longest length prefix ReadString takes; a longer or negative one gives the empty string.
inline constexpr int32_t kMaxReadString = 64 << 20;
