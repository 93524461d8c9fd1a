#pragma once
// What the file layer offers the other subsystems: files and directories, the path resolver,
// the executable's resources, starting other programs, and user libraries.
#include "os/files/files.h"
#include "os/files/path_resolver.h"
#include "os/files/resources.h"
#include "os/files/shell_execute.h"
#include "os/files/user_library.h"
