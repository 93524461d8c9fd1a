#pragma once
#include <cstdint>

#include "core/kv_str.h"
#include "io/file_stream.h"
#include "io/file_system.h"

// The filesystem module's commands: files as streams, directory listings, file operations.
// String arguments are released before each returns, whatever the outcome.
kvFileStream* OpenFile(kvStr* name);
kvFileStream* ReadFile(kvStr* name);
kvFileStream* WriteFile(kvStr* name);
void CloseFile(kvFileStream* file);
int32_t FilePos(kvFileStream* file);
int32_t SeekFile(kvFileStream* file, int32_t pos);
Dir* ReadDir(kvStr* name);
void CloseDir(Dir* dir);
kvStr* NextFile(Dir* dir);
kvStr* CurrentDir();
void ChangeDir(kvStr* dir);
void CreateDir(kvStr* dir);
void DeleteDir(kvStr* dir);
int32_t FileSize(kvStr* file);
int32_t FileType(kvStr* file);
void CopyFile(kvStr* file, kvStr* to);
void DeleteFile(kvStr* file);

// The file streams the program holds.
size_t open_file_count();
