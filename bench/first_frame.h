/* The frame both programs of the start-up benchmark show first: a window of this size filled
   with this colour (the embedded program's sky), which the probe looks for at this point, where
   the embedded program draws nothing over its sky. */
#pragma once

#define KORVO_FRAME_WIDTH 640
#define KORVO_FRAME_HEIGHT 480
#define KORVO_FRAME_RED 24
#define KORVO_FRAME_GREEN 40
#define KORVO_FRAME_BLUE 96
#define KORVO_FRAME_PROBE_X 1
#define KORVO_FRAME_PROBE_Y 330
