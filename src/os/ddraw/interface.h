#pragma once
// What the DirectDraw layer offers the other subsystems: the display and its surfaces, and the
// pixel loops behind their fills, copies and transforms.
#include "os/ddraw/ddraw_display.h"
#include "os/ddraw/ddraw_surface.h"
#include "os/ddraw/resample_kernel.h"
#include "os/ddraw/surface_kernels.h"
