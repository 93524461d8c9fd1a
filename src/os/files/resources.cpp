/*
 * Answers resource look-ups from the process's own executable, which is mapped once on first use
 * and parsed with parse_resource_table. Every handle points into that static image, either at one
 * of its entries or into its mapped bytes. So a handle stays valid as long as the image lives.
 */
#include "os/files/resources.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "os/process/process.h"

namespace os {
namespace {

// The executable's file, mapped read-only once, with its table.
struct ExecutableImage {
  const uint8_t* bytes = nullptr;
  size_t size = 0;
  ResourceTable table;

  ExecutableImage() {
    const int fd = open("/proc/self/exe", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    struct stat st;
    // An empty file, or one too large for size_t, is not mapped. image_of then finds no valid
    // table.
    if (fstat(fd, &st) == 0 && st.st_size > 0 && uint64_t(st.st_size) <= SIZE_MAX) {
      void* p = mmap(nullptr, size_t(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
      if (p != MAP_FAILED) {
        bytes = static_cast<const uint8_t*>(p);
        size = size_t(st.st_size);
        table = parse_resource_table({bytes, size});
      }
    }
    // The mapping outlives the descriptor, so closing it here is enough.
    close(fd);
  }
  ~ExecutableImage() {
    if (bytes) munmap(const_cast<uint8_t*>(bytes), size);
  }
  ExecutableImage(const ExecutableImage&) = delete;
  ExecutableImage& operator=(const ExecutableImage&) = delete;
};

const ExecutableImage* image_of(void* module) {
  if (module != nullptr && module != main_module()) return nullptr;
  // The image is built on the first call only. A missing or damaged table makes every look-up
  // return null.
  static const ExecutableImage image;
  return image.table.status == ResourceTable::kValid ? &image : nullptr;
}

}  // namespace

HRSRC find_resource(void* module, uint32_t id, uint32_t type) {
  const ExecutableImage* image = image_of(module);
  if (!image) return nullptr;
  for (const ResourceEntry& e : image->table.entries)
    if (e.type == type && e.id == id) return &e;
  return nullptr;
}

HGLOBAL load_resource(void* module, HRSRC resource) {
  const ExecutableImage* image = image_of(module);
  if (!image || !resource) return nullptr;
  // For an entry from find_resource, parse_resource_table checked offset plus size against the
  // directory, so the bytes lie inside the mapping.
  return image->bytes + resource->offset;
}

const void* lock_resource(HGLOBAL loaded) { return loaded; }

uint32_t sizeof_resource(void* module, HRSRC resource) {
  return image_of(module) && resource ? resource->size : 0;
}

}  // namespace os
