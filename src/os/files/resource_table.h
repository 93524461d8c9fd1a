#pragma once
#include <cstdint>
#include <span>
#include <vector>

// The resource table appended to an executable file: after the ELF image the resources'
// bytes, then a directory of entries (four little-endian u32 each: type, id, offset of the
// bytes from the start of the file, size), then the u32 entry count, the u32 offset of the
// directory and the 8 bytes "KVRSRC01" at the very end of the file.
namespace os {

enum : uint32_t { RT_RCDATA = 10 };

struct ResourceEntry {
  uint32_t type;
  uint32_t id;
  uint32_t offset;
  uint32_t size;
};

struct ResourceTable {
  enum Status { kNone, kValid, kDamaged } status = kNone;
  std::vector<ResourceEntry> entries;
  // Bytes of the file before the table: the executable image itself.
  uint32_t imageSize = 0;
};

// Reads the table at the end of a file. A file without the trailer has none; a trailer whose
// directory or entries do not lie inside the file marks the table damaged.
ResourceTable parse_resource_table(std::span<const uint8_t> file);

struct Resource {
  uint32_t type;
  uint32_t id;
  std::span<const uint8_t> bytes;
};

// The image of `file` with `resources` as its table, replacing any table it had. The caller
// refuses files whose table is damaged.
std::vector<uint8_t> with_resources(std::span<const uint8_t> file,
                                    std::span<const Resource> resources);

}  // namespace os
