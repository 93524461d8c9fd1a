#include "graphics/pixel_format.h"

#include <cstring>
#include <mutex>
#include <vector>

#include "graphics/pixel_code_gen.h"
#include "os/process/interface.h"

// The routines of a format without pixels, fixed in the program's text so that a format that is
// only constructed writes no code: the write returns at once, the read sets every bit.
asm(R"(
  .pushsection .text
  .p2align 4
korvo_no_pixel_write:
  ret
  .p2align 4
korvo_no_pixel_read:
  orl $-1, %eax
  ret
  .popsection
)");
extern "C" const char korvo_no_pixel_write[], korvo_no_pixel_read[];

namespace {

// A layout, its routines and the converters' steps, all worked out when the layout is first met.
struct LayoutRoutines {
  int32_t depth;
  uint32_t alpha, red, green, blue;
  const void* write;
  const void* read;
  uint8_t shifts[4][2];
  uint8_t rotations[4];
};

constexpr uint8_t kChannelBases[4] = {24, 16, 8, 0};  // of alpha, red, green, blue in ARGB

// PixelFormat::shifts and rotations of the layout's channels.
void channel_steps(LayoutRoutines& r) {
  const uint32_t masks[4] = {r.alpha, r.red, r.green, r.blue};
  for (int c = 0; c < 4; ++c) {
    const uint32_t m = masks[c];
    if (m == 0) {
      r.shifts[c][0] = kChannelBases[c];
      r.shifts[c][1] = 0;
    } else {
      const int left = __builtin_ctz(m);
      const int width = __builtin_ctz(~(m >> left));
      r.shifts[c][0] = static_cast<uint8_t>(8 - width + kChannelBases[c]);
      r.shifts[c][1] = static_cast<uint8_t>(left);
    }
    r.rotations[c] = static_cast<uint8_t>((r.shifts[c][1] - r.shifts[c][0]) & 31);
  }
}

bool same_layout(const LayoutRoutines& r, int32_t depth, uint32_t alpha, uint32_t red,
                 uint32_t green, uint32_t blue) {
  return r.depth == depth && r.alpha == alpha && r.red == red && r.green == green && r.blue == blue;
}

// The layout this thread met last, and its routines: nearly every canvas a run makes has the
// display's layout, and a canvas made and freed by the hundred need not take the table's lock.
thread_local LayoutRoutines lastMet{0, 0, 0, 0, 0, nullptr, nullptr, {}, {}};

// The routines of a layout other than the one met last, generated (write, then read) into
// executable memory the first time the layout is met; every layout met stays in the table for
// the rest of the process.
const LayoutRoutines& routines_of(int32_t depth, uint32_t alpha, uint32_t red, uint32_t green,
                                  uint32_t blue) {
  static std::mutex lock;
  static std::vector<LayoutRoutines> met;
  std::lock_guard<std::mutex> guard(lock);
  for (const LayoutRoutines& r : met) {
    if (same_layout(r, depth, alpha, red, green, blue)) return lastMet = r;
  }
  met.reserve(met.size() + 1);  // before any code is stored, so a refusal here stores none
  LayoutRoutines r{depth, alpha, red, green, blue, nullptr, nullptr, {}, {}};
  channel_steps(r);
  PixelCodeGen gen;
  uint8_t code[PixelFormat::kCodeSize];
  int32_t length = gen.emitWrite(code, depth, alpha, red, green, blue);
  r.write = os::store_code(code, static_cast<size_t>(length));
  length = gen.emitRead(code, depth, alpha, red, green, blue);
  r.read = os::store_code(code, static_cast<size_t>(length));
  met.push_back(r);
  return lastMet = r;
}

}  // namespace

// ---- PixelFormat --------------------------------------------------------------------------

PixelFormat::PixelFormat() { clear(); }

void PixelFormat::clear() {
  depth = 0;
  bytesPerPixel = 0;
  alphaMask = redMask = greenMask = blueMask = 0;
  missingFill = 0xFFFFFFFF;
  const uint8_t bases[4] = {24, 16, 8, 0};
  for (int c = 0; c < 4; ++c) {
    shifts[c][0] = bases[c];
    shifts[c][1] = 0;
  }
  setRotations();
  writeRoutine = korvo_no_pixel_write;
  readRoutine = korvo_no_pixel_read;
}

void PixelFormat::setRotations() {
  for (int c = 0; c < 4; ++c)
    rotations[c] = static_cast<uint8_t>((shifts[c][1] - shifts[c][0]) & 31);
}

bool PixelFormat::setFormat(const os::DDPixelFormat& p) {
  // The layout met last was valid when it was met.
  const bool known = lastMet.write != nullptr &&
                     same_layout(lastMet, static_cast<int32_t>(p.rgbBitCount), p.rgbAlphaBitMask,
                                 p.rBitMask, p.gBitMask, p.bBitMask);
  if (!known && !os::valid_pixel_format(p)) {
    clear();
    return false;
  }
  // The routines first: a refusal of executable memory leaves the format as it was.
  const LayoutRoutines& r =
      known ? lastMet
            : routines_of(static_cast<int32_t>(p.rgbBitCount), p.rgbAlphaBitMask, p.rBitMask,
                          p.gBitMask, p.bBitMask);
  writeRoutine = r.write;
  readRoutine = r.read;
  depth = static_cast<int32_t>(p.rgbBitCount);
  bytesPerPixel = depth / 8;
  alphaMask = p.rgbAlphaBitMask;
  redMask = p.rBitMask;
  greenMask = p.gBitMask;
  blueMask = p.bBitMask;
  missingFill = (alphaMask == 0 ? 0xFF000000u : 0) | (redMask == 0 ? 0x00FF0000u : 0) |
                (greenMask == 0 ? 0x0000FF00u : 0) | (blueMask == 0 ? 0x000000FFu : 0);
  std::memcpy(shifts, r.shifts, sizeof shifts);
  std::memcpy(rotations, r.rotations, sizeof rotations);
  return true;
}
