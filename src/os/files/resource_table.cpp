/*
 * Reads and writes the table that the header lays out. parse_resource_table checks the magic, then
 * checks that the directory and every entry lie before the trailer. It takes the lowest resource
 * offset as the image length. with_resources keeps that many bytes and appends new bytes, a
 * directory and a trailer in the same layout.
 */
#include "os/files/resource_table.h"

#include <algorithm>
#include <cstring>

namespace os {
namespace {

constexpr char kMagic[8] = {'K', 'V', 'R', 'S', 'R', 'C', '0', '1'};
constexpr uint64_t kTrailerSize = 16;  // count, directory offset, magic
constexpr uint64_t kEntrySize = 16;

// Little-endian, so the bytes 01 02 00 00 give 0x201, which is 513.
uint32_t get_u32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

void put_u32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

}  // namespace

ResourceTable parse_resource_table(std::span<const uint8_t> file) {
  ResourceTable table;
  table.imageSize = static_cast<uint32_t>(file.size());
  // The size test also keeps the magic read at size − 8 inside the file. Without the magic the
  // status stays kNone and imageSize covers the whole file.
  if (file.size() < kTrailerSize ||
      std::memcmp(file.data() + file.size() - sizeof kMagic, kMagic, sizeof kMagic) != 0)
    return table;

  table.status = ResourceTable::kDamaged;
  const uint64_t trailer = file.size() - kTrailerSize;
  const uint64_t count = get_u32(file.data() + trailer);
  const uint64_t directory = get_u32(file.data() + trailer + 4);
  // Comparing before subtracting keeps the unsigned difference from wrapping. The space before the
  // trailer must hold count 16-byte entries.
  if (directory > trailer || (trailer - directory) / kEntrySize < count) return table;

  // The resources' bytes lie between the image and the directory.
  uint64_t imageEnd = directory;
  for (uint64_t i = 0; i < count; ++i) {
    const uint8_t* p = file.data() + directory + i * kEntrySize;
    const ResourceEntry e{get_u32(p), get_u32(p + 4), get_u32(p + 8), get_u32(p + 12)};
    if (uint64_t(e.offset) + e.size > directory) return table;
    table.entries.push_back(e);
    // With no entries, imageEnd stays at the directory offset. Example: a 1000-byte image, one
    // 10-byte resource at 1000 and the directory at 1010 give an imageSize of 1000.
    imageEnd = std::min<uint64_t>(imageEnd, e.offset);
  }
  table.imageSize = static_cast<uint32_t>(imageEnd);
  table.status = ResourceTable::kValid;
  return table;
}

std::vector<uint8_t> with_resources(std::span<const uint8_t> file,
                                    std::span<const Resource> resources) {
  const ResourceTable old = parse_resource_table(file);
  // With no table, imageSize is the whole file, so every old byte is kept.
  std::vector<uint8_t> out(file.begin(), file.begin() + old.imageSize);
  std::vector<ResourceEntry> entries;
  for (const Resource& r : resources) {
    entries.push_back(
        {r.type, r.id, static_cast<uint32_t>(out.size()), static_cast<uint32_t>(r.bytes.size())});
    out.insert(out.end(), r.bytes.begin(), r.bytes.end());
  }
  const uint32_t directory = static_cast<uint32_t>(out.size());
  for (const ResourceEntry& e : entries) {
    put_u32(out, e.type);
    put_u32(out, e.id);
    put_u32(out, e.offset);
    put_u32(out, e.size);
  }
  put_u32(out, static_cast<uint32_t>(entries.size()));
  put_u32(out, directory);
  out.insert(out.end(), kMagic, kMagic + sizeof kMagic);
  return out;
}

}  // namespace os
