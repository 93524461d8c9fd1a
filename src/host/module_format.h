#pragma once
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// The byte format of a program module: the code and data block, then the module's symbols,
// the relative fix-ups and the absolute fix-ups. Little-endian, no alignment, no length field.
//   u32 N, N bytes of block, i32 S, S entries, i32 R, R entries, i32 A, A entries
//   entry: name bytes, NUL, u32 offset into the block
// A count of 0 or less is an empty table.
namespace module_format {

// The executable carries its program module as the resource RT_RCDATA with this id.
inline constexpr uint32_t kProgramModuleId = 1111;

// The module tool starts a program's written data at a multiple of this offset, and the linker's
// block starts on such a boundary, so that stores into the data never touch a page of code.
inline constexpr uint32_t kDataPageSize = 4096;

struct Entry {
  std::string name;
  uint32_t offset;
};

struct Module {
  std::vector<uint8_t> block;
  std::vector<Entry> symbols;
  std::vector<Entry> relative;  // rel32: the linker adds T - F to the stored value (-4)
  std::vector<Entry> absolute;  // abs32: the linker adds T to the stored value
};

std::vector<uint8_t> write_module(const Module& module);

// Reads the format field by field, never past the end of its bytes; every read reports
// whether the field was there in full.
class Cursor {
 public:
  explicit Cursor(std::span<const uint8_t> bytes) : bytes_(bytes) {}

  bool read_u32(uint32_t& value);
  bool read_count(int32_t& count);  // negative counts read as 0
  // The next `size` bytes, skipped over.
  bool read_bytes(size_t size, std::span<const uint8_t>& out);
  // One table entry; the name points into the bytes read.
  bool read_entry(std::string_view& name, uint32_t& offset);

  size_t position() const { return pos_; }

 private:
  std::span<const uint8_t> bytes_;
  size_t pos_ = 0;
};

// The whole module, or nothing when a field runs past the end of the bytes. Offsets are not
// checked against the block here: that is the linker's judgement.
std::optional<Module> read_module(std::span<const uint8_t> bytes);

}  // namespace module_format
