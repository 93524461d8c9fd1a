#pragma once
#include <cstdint>

#include "os/files/resource_table.h"

// Resources of the executable's own module, read from the table appended to its file (opened
// through /proc/self/exe). Only the main module carries resources; a file without a table has
// none. The bytes stay in place for the life of the process.
namespace os {

using HRSRC = const ResourceEntry*;
using HGLOBAL = const void*;

// Null when the module has no resource of this id and type.
HRSRC find_resource(void* module, uint32_t id, uint32_t type);
HGLOBAL load_resource(void* module, HRSRC resource);
const void* lock_resource(HGLOBAL loaded);
uint32_t sizeof_resource(void* module, HRSRC resource);

}  // namespace os
