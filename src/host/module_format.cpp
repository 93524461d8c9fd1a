/*
 * Converts a program module to its little-endian byte layout and reads it back. write_module
 * writes the block length and bytes, then the symbol, relative and absolute tables through
 * put_table. read_module reads the same fields in the same order through a Cursor, and each Cursor
 * read advances pos_ only when the whole field fits in the bytes left. If any field is short,
 * read_module returns nullopt and the tables it had partly filled are discarded.
 */
#include "host/module_format.h"

#include <cstring>

namespace module_format {
namespace {

// Least significant byte first: 0x01020304 goes out as 04 03 02 01.
void put_u32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// Each entry is written as its name bytes, a terminating NUL, then the offset, which is the layout
// read_entry expects.
void put_table(std::vector<uint8_t>& out, const std::vector<Entry>& table) {
  put_u32(out, static_cast<uint32_t>(table.size()));
  for (const Entry& e : table) {
    out.insert(out.end(), e.name.begin(), e.name.end());
    out.push_back(0);
    put_u32(out, e.offset);
  }
}

// Appends to table rather than replacing it; entries read before a failure stay in table, and
// read_module then drops the whole module.
bool read_table(Cursor& c, std::vector<Entry>& table) {
  int32_t count;
  if (!c.read_count(count)) return false;
  for (int32_t i = 0; i < count; ++i) {
    std::string_view name;
    uint32_t offset;
    if (!c.read_entry(name, offset)) return false;
    table.push_back({std::string(name), offset});
  }
  return true;
}

}  // namespace

std::vector<uint8_t> write_module(const Module& module) {
  std::vector<uint8_t> out;
  put_u32(out, static_cast<uint32_t>(module.block.size()));
  out.insert(out.end(), module.block.begin(), module.block.end());
  put_table(out, module.symbols);
  put_table(out, module.relative);
  put_table(out, module.absolute);
  return out;
}

bool Cursor::read_u32(uint32_t& value) {
  // Subtracting instead of adding keeps the bounds test from overflowing; pos_ never passes the
  // size, so the difference is the count of bytes left.
  if (bytes_.size() - pos_ < 4) return false;
  const uint8_t* p = bytes_.data() + pos_;
  value = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
  pos_ += 4;
  return true;
}

bool Cursor::read_count(int32_t& count) {
  uint32_t raw;
  if (!read_u32(raw)) return false;
  count = static_cast<int32_t>(raw);
  // A raw 0xFFFFFFFF reads as -1 and becomes 0, so the table is empty and no entries are consumed.
  if (count < 0) count = 0;
  return true;
}

bool Cursor::read_bytes(size_t size, std::span<const uint8_t>& out) {
  if (bytes_.size() - pos_ < size) return false;
  out = bytes_.subspan(pos_, size);
  pos_ += size;
  return true;
}

bool Cursor::read_entry(std::string_view& name, uint32_t& offset) {
  if (pos_ == bytes_.size()) return false;
  const uint8_t* start = bytes_.data() + pos_;
  // The search stops at the remaining bytes, so a name with no NUL fails instead of reading past
  // the end.
  const void* nul = std::memchr(start, 0, bytes_.size() - pos_);
  if (!nul) return false;
  const size_t length = static_cast<const uint8_t*>(nul) - start;
  const size_t saved = pos_;
  pos_ += length + 1;
  // If the offset is cut short, pos_ returns to the start of the entry, so a failed read leaves
  // the cursor where it was.
  if (!read_u32(offset)) {
    pos_ = saved;
    return false;
  }
  name = std::string_view(reinterpret_cast<const char*>(start), length);
  return true;
}

std::optional<Module> read_module(std::span<const uint8_t> bytes) {
  Cursor c(bytes);
  Module m;
  uint32_t size;
  std::span<const uint8_t> block;
  // A block length larger than the bytes left fails here, before any copy of that size is made.
  if (!c.read_u32(size) || !c.read_bytes(size, block)) return std::nullopt;
  m.block.assign(block.begin(), block.end());
  if (!read_table(c, m.symbols) || !read_table(c, m.relative) || !read_table(c, m.absolute))
    return std::nullopt;
  return m;
}

}  // namespace module_format
