#pragma once
#include <cstddef>
#include <cstdint>

// The pixel loops behind the memory surfaces' fills and copies. Rows are `pitch` bytes apart;
// widths count pixels of `bpp` bytes (1 to 4). Callers have clipped everything to the surfaces.
namespace os::kernels {

// Which loops serve the fills and keyed copies: "wide" (SSE2), "plain", or "wide fills, plain
// keyed copies" where the keyed copies measured quicker plain on this processor at their first
// use; KORVO_SURFACE_KERNELS=wide or =plain forces one kind.
const char* chosen_kernels();

// Whether the processor runs SSE2, which the wide loops need.
bool have_sse2();

// Whether the processor and the system run AVX2 (the system saving the wide registers).
bool have_avx2();

// Every pixel of the w x h block becomes `value` (its low bpp bytes).
void fill(uint8_t* dst, ptrdiff_t pitch, int32_t w, int32_t h, int32_t bpp, uint32_t value);

// Rows of `rowBytes` bytes; source and destination may overlap when both use the same pitch.
// Rows that follow each other without a gap (both pitches `rowBytes`, or h 1) are one run.
void copy(uint8_t* dst, ptrdiff_t dstPitch, const uint8_t* src, ptrdiff_t srcPitch,
          int32_t rowBytes, int32_t h);

// n bytes by the processor's string move, which processors with fast string moves (FSRM)
// run faster than any vector loop once a run is long. Source and destination must not overlap.
void copy_string(uint8_t* dst, const uint8_t* src, size_t n);

// Copies the source pixels whose bits under `mask` differ from the key's; the others leave the
// destination as it was. Source and destination must not overlap.
void copy_keyed(uint8_t* dst, ptrdiff_t dstPitch, const uint8_t* src, ptrdiff_t srcPitch, int32_t w,
                int32_t h, int32_t bpp, uint32_t key, uint32_t mask);

// Nearest-neighbour scaling of a sw x sh block onto a dw x dh block: destination pixel (j, i)
// takes source pixel (j * sw / dw, i * sh / dh). Keyed like copy_keyed when `keyed`. Source and
// destination must not overlap.
void stretch(uint8_t* dst, ptrdiff_t dstPitch, int32_t dw, int32_t dh, const uint8_t* src,
             ptrdiff_t srcPitch, int32_t sw, int32_t sh, int32_t bpp, bool keyed, uint32_t key,
             uint32_t mask);

}  // namespace os::kernels
