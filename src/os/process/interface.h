#pragma once
// What the process layer offers the other subsystems: the process and its system, its text in
// the code page and its environment, faults, end requests, events, executable memory, and the
// multimedia timer's clock and thread.
#include "os/process/ansi_text.h"
#include "os/process/end_requests.h"
#include "os/process/environment.h"
#include "os/process/event.h"
#include "os/process/executable_memory.h"
#include "os/process/faults.h"
#include "os/process/forced_end.h"
#include "os/process/mmtimer.h"
#include "os/process/process.h"
#include "os/process/system_info.h"
#include "os/process/timer_thread.h"
