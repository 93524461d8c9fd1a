#pragma once
#include <cstddef>
#include <cstdint>

// The pixel memory of the surfaces that the layer allocates itself (inside os/ddraw only).
namespace os {

inline constexpr int64_t kRowAlign = 64;

// Pictures from this size on take the kernel's fresh zeroed pages, not cleared again, on huge
// pages where the system gives them on request: a picture of 4000 x 3000 then pays for its memory
// once, with some two dozen page faults instead of twelve thousand, which made most of the time
// of its load. Smaller surfaces (screens, sprites) are cleared here: on this machine lines drawn
// on a 640 x 480 buffer of fresh pages took twice as long as on a heap block's, for reasons not
// found, and for them the clear is small.
inline constexpr size_t kFreshPagesMin = size_t{8} << 20;

// Zeroed pixel memory that starts on a cache line, so that wide loads and stores do not straddle
// lines. The block the C library gave is kept just before the pixels.
uint8_t* allocate_pixels(size_t bytes);
void free_pixels(uint8_t* pixels);

}  // namespace os
