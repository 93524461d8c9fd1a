#pragma once
#include <cstdint>
#include <string_view>

// Shared libraries that programs call into by name, as they called DLLs.
namespace os {

// Loads a library: a name with a directory part by its path, resolved as every file is; a bare
// name from the current directory when it is there, else from the system's library path. A name
// ending in ".dll" (any case) that does not load is tried again ending in ".so". Null when
// nothing loads.
void* load_library(std::string_view name);
// The address of an exported procedure, null when there is none.
void* library_proc(void* module, const char* name);
void free_library(void* module);

// Calls proc(a, b, c, d) on a 16-byte aligned stack. The stack pointer is kept in
// *savedStackPointer during the call and taken back from it afterwards, so a procedure that
// removes its own arguments (stdcall) returns as well as one that leaves them (cdecl). The
// caller's x87 control word is put back after the call. Returns the procedure's EAX.
extern "C" int32_t call_user_proc(void* proc, uint32_t a, uint32_t b, uint32_t c, uint32_t d,
                                  uint32_t* savedStackPointer);

}  // namespace os
