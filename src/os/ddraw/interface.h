#pragma once
// What the DirectDraw layer offers the other subsystems: the display and its objects (DirectDraw,
// its surfaces and clippers), and the pixel loops behind their fills, copies and transforms.
#include "os/ddraw/clipper.h"
#include "os/ddraw/ddraw_display.h"
#include "os/ddraw/ddraw_surface.h"
#include "os/ddraw/ddraw_types.h"
#include "os/ddraw/direct_draw.h"
#include "os/ddraw/resample_kernel.h"
#include "os/ddraw/surface_kernels.h"
