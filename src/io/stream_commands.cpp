/*
 * Implements the generic stream commands and registers them with the runtime under their typed
 * signatures. Fixed-size reads and writes go through read_value and write_value, which check the
 * handle and move the low bytes of a 32-bit value. A string is a 4-byte length followed by its
 * bytes. A line ends at LF, with every CR dropped. CopyStream moves blocks until either stream
 * reports an end or a read comes back short.
 */
#include "io/stream_commands.h"

#include <cstring>
#include <memory>
#include <new>
#include <stdexcept>
#include <vector>

#include "base/kv_ex.h"
#include "base/modules.h"
#include "base/run_state.h"

namespace {

// A fixed-size value: missing bytes stay 0 (the x86 is little-endian, as the formats are).
uint32_t read_value(kvStream* stream, int32_t size) {
  debug_stream(stream);
  uint32_t value = 0;
  // Reads straight into the low bytes of value, so bytes the stream does not supply stay 0.
  // ReadByte gives 0..255 and ReadShort gives 0..65535, never sign-extended.
  stream->read(&value, size);
  return value;
}

void write_value(kvStream* stream, uint32_t value, int32_t size) {
  debug_stream(stream);
  stream->write(&value, size);
}

constexpr int32_t kMaxBlock = 0x100000;

}  // namespace

int32_t Eof(kvStream* stream) {
  debug_stream(stream);
  return stream->eof();
}

int32_t ReadAvail(kvStream* stream) {
  debug_stream(stream);
  return stream->avail();
}

int32_t ReadByte(kvStream* stream) { return static_cast<int32_t>(read_value(stream, 1)); }
int32_t ReadShort(kvStream* stream) { return static_cast<int32_t>(read_value(stream, 2)); }
int32_t ReadInt(kvStream* stream) { return static_cast<int32_t>(read_value(stream, 4)); }

float ReadFloat(kvStream* stream) {
  const uint32_t bits = read_value(stream, 4);
  float value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

kvStr* ReadString(kvStream* stream) {
  debug_stream(stream);
  kvStr* result = new kvStr();
  int32_t length = 0;
  // A failed prefix read, a length of zero or less, or one above kMaxReadString gives the empty
  // string, and no further bytes are read. The prefix bytes already taken are not put back.
  if (stream->read(&length, 4) == 0 || length <= 0 || length > kMaxReadString) return result;
  std::string bytes(static_cast<size_t>(length), '\0');
  // A read that returns 0 leaves the result empty. A short read that returns more than 0 still
  // stores all length bytes, with the unread tail left as NULs.
  if (stream->read(bytes.data(), length) != 0) *result = bytes;
  return result;
}

kvStr* ReadLine(kvStream* stream) {
  debug_stream(stream);
  // No length limit: the line grows geometrically, so a peer that keeps sending costs memory
  // in proportion to what it sent, and a line the heap cannot hold is given back before the
  // error ends the program.
  std::unique_ptr<kvStr> result(new kvStr());
  char c;
  try {
    // Stops at LF or when a read yields no byte. A CR anywhere in the line is dropped, so "ab\r\n"
    // gives "ab" and "a\rb\n" gives "ab".
    while (stream->read(&c, 1) == 1 && c != '\n')
      if (c != '\r') result->push_back(c);
  } catch (const std::bad_alloc&) {
    result.reset();
    raise_runtime_error("Out of memory");
  } catch (const std::length_error&) {
    result.reset();
    raise_runtime_error("Out of memory");
  }
  return result.release();
}

void WriteByte(kvStream* stream, int32_t value) {
  write_value(stream, static_cast<uint32_t>(value), 1);
}
void WriteShort(kvStream* stream, int32_t value) {
  write_value(stream, static_cast<uint32_t>(value), 2);
}
void WriteInt(kvStream* stream, int32_t bits) {
  write_value(stream, static_cast<uint32_t>(bits), 4);
}

void WriteString(kvStream* stream, kvStr* text) {
  const StrArg owned(text);
  // write_value checks the handle before the prefix is written. The prefix is the size as 4
  // little-endian bytes, the layout ReadString expects.
  write_value(stream, static_cast<uint32_t>(text->size()), 4);
  if (!text->empty()) stream->write(text->data(), static_cast<int32_t>(text->size()));
}

void WriteLine(kvStream* stream, kvStr* text) {
  const StrArg owned(text);
  debug_stream(stream);
  if (!text->empty()) stream->write(text->data(), static_cast<int32_t>(text->size()));
  // Every line ends in CR LF, which ReadLine strips when reading the line back.
  stream->write("\r\n", 2);
}

void CopyStream(kvStream* source, kvStream* destination, int32_t blockSize) {
  if (debugFlag) {
    debug_stream(source);
    debug_stream(destination);
  }
  // kMaxBlock is 0x100000 bytes (1 MiB). A size outside 1..kMaxBlock copies nothing, and is an
  // error only in debug mode.
  if (blockSize < 1 || blockSize > kMaxBlock) {
    if (debugFlag) raise_runtime_error("Illegal buffer size");
    return;  // a block size of 0 would copy nothing for ever
  }
  std::vector<uint8_t> block(static_cast<size_t>(blockSize));
  while (source->eof() == 0 && destination->eof() == 0) {
    const int32_t n = source->read(block.data(), blockSize);
    destination->write(block.data(), n);
    // A read shorter than the block ends the copy. For example, with blockSize 16384 and reads
    // that return all of a 40000-byte source, two full blocks go out, and the third, of 7232
    // bytes, is written and then ends the loop.
    if (n < blockSize) break;
  }
}

bool stream_create() { return true; }
bool stream_destroy() { return true; }

void stream_link(const Registrar& r) {
  r.command<Eof>("%Eof%stream");
  r.command<ReadAvail>("%ReadAvail%stream");
  r.command<ReadByte>("%ReadByte%stream");
  r.command<ReadShort>("%ReadShort%stream");
  r.command<ReadInt>("%ReadInt%stream");
  r.command<ReadFloat>("#ReadFloat%stream");
  r.command<ReadString>("$ReadString%stream");
  r.command<ReadLine>("$ReadLine%stream");
  r.command<WriteByte>("WriteByte%stream%byte");
  r.command<WriteShort>("WriteShort%stream%short");
  r.command<WriteInt>("WriteInt%stream%int");
  r.command<WriteInt>("WriteFloat%stream#float");
  r.command<WriteString>("WriteString%stream$string");
  r.command<WriteLine>("WriteLine%stream$string");
  // The buffer size is 16384 when the program omits it.
  r.command<CopyStream>("CopyStream%src_stream%dest_stream%buffer_size=16384");
}
