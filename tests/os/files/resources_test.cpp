// The resource table appended to an executable file, and the resource calls over it.
#include <gtest/gtest.h>

#include <cstring>

#include "os/process/process.h"
#include "os/files/resource_table.h"
#include "os/files/resources.h"

using os::parse_resource_table;
using os::Resource;
using os::ResourceTable;
using os::with_resources;

namespace {

// Copies the bytes of `text` up to its first NUL, so "" gives an empty vector and no terminator is
// stored.
std::vector<uint8_t> bytes_of(const char* text) { return {text, text + std::strlen(text)}; }

// Overwrites four bytes at `at` with `v` in host byte order; `at + 4` must stay within `file`.
void store(std::vector<uint8_t>& file, size_t at, uint32_t v) {
  std::memcpy(file.data() + at, &v, 4);
}

}  // namespace

// Without a complete trailer the whole file counts as image. Even the eight marker bytes alone,
// with no room for the rest of the trailer, give kNone.
TEST(ResourceTable, FileWithoutTrailerHasNone) {
  // The literal is split after "\x7f" because a hex escape would otherwise swallow the following
  // "E".
  for (const char* text : {"",
                           "\x7f"
                           "ELF image",
                           "KVRSRC01", "image KVRSRC0"}) {
    const ResourceTable t = parse_resource_table(bytes_of(text));
    EXPECT_EQ(t.status, ResourceTable::kNone) << text;
    EXPECT_EQ(t.imageSize, std::strlen(text));
  }
}

TEST(ResourceTable, AttachedResourcesComeBackUnchangedAndReplaceAnOldTable) {
  const auto image = bytes_of(
      "\x7f"
      "ELF the executable image");
  const auto a = bytes_of("first resource");
  const auto b = bytes_of("");
  // Each resource is type, id, then its bytes; the empty one still gets an entry, with size 0.
  const Resource two[] = {{10, 1111, a}, {3, 7, b}};
  const std::vector<uint8_t> file = with_resources(image, two);

  ResourceTable t = parse_resource_table(file);
  ASSERT_EQ(t.status, ResourceTable::kValid);
  EXPECT_EQ(t.imageSize, image.size());
  ASSERT_EQ(t.entries.size(), 2u);
  EXPECT_EQ(t.entries[0].type, 10u);
  EXPECT_EQ(t.entries[0].id, 1111u);
  EXPECT_EQ(std::vector<uint8_t>(file.begin() + t.entries[0].offset,
                                 file.begin() + t.entries[0].offset + t.entries[0].size),
            a);
  EXPECT_EQ(t.entries[1].size, 0u);
  EXPECT_EQ(std::string(file.end() - 8, file.end()), "KVRSRC01");

  const auto c = bytes_of("replacement");
  const Resource one[] = {{10, 1111, c}};
  // Attaching to a file that already carries a table drops the old one, so the result matches
  // attaching to the bare image.
  const std::vector<uint8_t> again = with_resources(file, one);
  EXPECT_EQ(again, with_resources(image, one));
  t = parse_resource_table(again);
  ASSERT_EQ(t.entries.size(), 1u);
  // With one entry, that resource's bytes end where its 16-byte directory entry and the 16-byte
  // trailer begin.
  EXPECT_EQ(std::vector<uint8_t>(again.begin() + t.entries[0].offset, again.end() - 32), c);
}

TEST(ResourceTable, TablesOutsideTheFileAreDamaged) {
  const auto image = bytes_of("image");
  const auto data = bytes_of("data");
  const Resource one[] = {{10, 1111, data}};
  const std::vector<uint8_t> good = with_resources(image, one);
  // Trailer layout read from the tail: count at -16, directory offset at -12, the marker in the
  // last 8; the single entry sits at -32, with its offset at +8 and size at +12.
  const size_t count = good.size() - 16, directory = good.size() - 12, entry = good.size() - 32;
  const struct {
    const char* what;
    size_t at;
    uint32_t value;
  } cases[] = {
      {"count past the trailer", count, 2},
      {"huge count", count, 0x10000000},
      {"directory past the trailer", directory, uint32_t(good.size())},
      {"directory far out", directory, 0xFFFFFFF0},
      {"bytes into the directory", entry + 12, 6},
      {"bytes far out", entry + 8, 0xFFFFFFFE},
  };
  // Each case corrupts one 32-bit field in a fresh copy of the good file.
  for (const auto& c : cases) {
    std::vector<uint8_t> file = good;
    store(file, c.at, c.value);
    EXPECT_EQ(parse_resource_table(file).status, ResourceTable::kDamaged) << c.what;
  }
}

TEST(Resources, ProcessWithoutTableFindsNothing) {
  // This test program carries no table; only the main module has resources at all.
  EXPECT_EQ(os::find_resource(os::main_module(), 1111, os::RT_RCDATA), nullptr);
  // A null module, or the address of any other object, finds nothing.
  EXPECT_EQ(os::find_resource(nullptr, 1111, os::RT_RCDATA), nullptr);
  int other;
  EXPECT_EQ(os::find_resource(&other, 1111, os::RT_RCDATA), nullptr);
}
