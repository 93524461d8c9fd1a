#include "graphics/pixel_format.h"

#include <mutex>
#include <vector>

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

constexpr uint32_t kStdRed = 0x00FF0000;
constexpr uint32_t kStdGreen = 0x0000FF00;
constexpr uint32_t kStdBlue = 0x000000FF;

bool standard_rgb(uint32_t red, uint32_t green, uint32_t blue) {
  return red == kStdRed && green == kStdGreen && blue == kStdBlue;
}

int32_t top_bit(uint32_t mask) { return mask == 0 ? 0 : 31 - __builtin_clz(mask); }

struct LayoutRoutines {
  int32_t depth;
  uint32_t alpha, red, green, blue;
  const void* write;
  const void* read;
};

bool same_layout(const LayoutRoutines& r, int32_t depth, uint32_t alpha, uint32_t red,
                 uint32_t green, uint32_t blue) {
  return r.depth == depth && r.alpha == alpha && r.red == red && r.green == green && r.blue == blue;
}

// The layout this thread met last, and its routines: nearly every canvas a run makes has the
// display's layout, and a canvas made and freed by the hundred need not take the table's lock.
thread_local LayoutRoutines lastMet{0, 0, 0, 0, 0, nullptr, nullptr};

// The routines of the layout, generated (write, then read) into executable memory the first time
// the layout is met; every layout met stays in the table for the rest of the process.
LayoutRoutines routines_of(int32_t depth, uint32_t alpha, uint32_t red, uint32_t green,
                           uint32_t blue) {
  if (lastMet.write != nullptr && same_layout(lastMet, depth, alpha, red, green, blue))
    return lastMet;
  static std::mutex lock;
  static std::vector<LayoutRoutines> met;
  std::lock_guard<std::mutex> guard(lock);
  for (const LayoutRoutines& r : met) {
    if (same_layout(r, depth, alpha, red, green, blue)) return lastMet = r;
  }
  met.reserve(met.size() + 1);  // before any code is stored, so a refusal here stores none
  LayoutRoutines r{depth, alpha, red, green, blue, nullptr, nullptr};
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

// ---- PixelCodeGen -------------------------------------------------------------------------

void PixelCodeGen::setMasks(uint32_t alpha, uint32_t red, uint32_t green, uint32_t blue) {
  topA_ = top_bit(alpha);
  topR_ = top_bit(red);
  topG_ = top_bit(green);
  topB_ = top_bit(blue);
}

void PixelCodeGen::begin(uint8_t* out, uint32_t alpha, uint32_t red, uint32_t green,
                         uint32_t blue) {
  setOutput(out);
  setMasks(alpha, red, green, blue);
}

void PixelCodeGen::emitRet(int32_t) { emitByte(0xC3); }

void PixelCodeGen::emitMov(Reg dst, Reg src) {
  emitByte(0x8B);
  emitByte(static_cast<uint8_t>(0xC0 | dst << 3 | src));
}

void PixelCodeGen::emitOr(Reg dst, Reg src) {
  emitByte(0x0B);
  emitByte(static_cast<uint8_t>(0xC0 | dst << 3 | src));
}

void PixelCodeGen::emitShift(Reg r, int32_t n) {
  if (n == 0) return;
  const uint8_t op = static_cast<uint8_t>((n > 0 ? 0xE0 : 0xE8) + r);
  const int32_t count = n > 0 ? n : -n;
  if (count == 1) {
    emitByte(0xD1);
    emitByte(op);
  } else {
    emitByte(0xC1);
    emitByte(op);
    emitByte(static_cast<uint8_t>(count));
  }
}

void PixelCodeGen::emitAndImm(Reg r, uint32_t mask) {
  if (mask == 0xFFFFFFFF) return;
  const int32_t m = static_cast<int32_t>(mask);
  if (m >= -128 && m <= 127) {
    emitByte(0x83);
    emitByte(static_cast<uint8_t>(0xE0 + r));
    emitByte(static_cast<uint8_t>(m));
    return;
  }
  if (r == EAX) {
    emitByte(0x25);
  } else {
    emitByte(0x81);
    emitByte(static_cast<uint8_t>(0xE0 + r));
  }
  for (int i = 0; i < 4; ++i) emitByte(static_cast<uint8_t>(mask >> (8 * i)));
}

void PixelCodeGen::emitOrImm(Reg, uint32_t value) {
  if (value == 0) return;
  emitByte(0x0D);  // OR EAX, imm32: the only register the routines OR a constant into
  for (int i = 0; i < 4; ++i) emitByte(static_cast<uint8_t>(value >> (8 * i)));
}

// The ModRM byte (and displacement) of [base + disp]; [EBP] always needs the displacement.
void PixelCodeGen::emitAddress(Reg reg, Reg base, int8_t disp) {
  if (disp == 0 && base != EBP) {
    emitByte(static_cast<uint8_t>(reg << 3 | base));
  } else {
    emitByte(static_cast<uint8_t>(0x40 | reg << 3 | base));
    emitByte(static_cast<uint8_t>(disp));
  }
}

void PixelCodeGen::emitLoad(Reg dst, Reg base, int8_t disp, int32_t bytes) {
  if (bytes == 2) emitByte(0x66);
  emitByte(0x8B);
  emitAddress(dst, base, disp);
}

void PixelCodeGen::emitLoadByte(Reg dst, Reg base, int8_t disp) {
  emitByte(0x8A);
  emitAddress(dst, base, disp);
}

void PixelCodeGen::emitStore(Reg base, int8_t disp, Reg src, int32_t bytes) {
  if (bytes == 2) emitByte(0x66);
  emitByte(bytes == 1 ? 0x88 : 0x89);
  emitByte(static_cast<uint8_t>(0x40 | src << 3 | base));
  emitByte(static_cast<uint8_t>(disp));
}

int32_t PixelCodeGen::emitWrite(uint8_t* out, int32_t depth, uint32_t alpha, uint32_t red,
                                uint32_t green, uint32_t blue) {
  begin(out, alpha, red, green, blue);
  emitPush(EBX);
  emitPush(EBP);
  emitMov(EAX, EDX);
  // The address whole: the benchmarks' x86-64 build runs these routines too (REX.W).
  if constexpr (sizeof(void*) == 8) emitByte(0x48);
  emitMov(EBP, ECX);
  if (!standard_rgb(red, green, blue)) {
    // Each channel's top bit in ARGB moves onto its mask's top bit; the mask drops the rest.
    emitMov(EBX, EAX);
    emitShift(EAX, topB_ - 7);
    emitMov(ECX, EBX);
    emitShift(EBX, topG_ - 15);
    if (alpha != 0) {
      emitMov(EDX, ECX);
      emitShift(EDX, topA_ - 31);
    }
    emitAndImm(EAX, blue);
    emitShift(ECX, topR_ - 23);
    if (alpha != 0) emitAndImm(EDX, alpha);
    emitAndImm(EBX, green);
    if (alpha != 0) emitOr(EAX, EDX);
    emitAndImm(ECX, red);
    emitOr(EAX, EBX);
    emitOr(EAX, ECX);
  } else if (alpha == 0 && depth > 24) {
    emitAndImm(EAX, 0x00FFFFFF);  // the unused top byte is stored as 0
  }
  switch (depth) {
    case 16: emitStore(EBP, 0, EAX, 2); break;
    case 24:
      emitStore(EBP, 0, EAX, 1);
      emitShift(EAX, -8);
      emitStore(EBP, 1, EAX, 2);
      break;
    case 32: emitStore(EBP, 0, EAX, 4); break;
    default: emitStore(EBP, 0, EAX, 1); break;
  }
  emitPop(EBP);
  emitPop(EBX);
  emitRet(0);
  return length_;
}

int32_t PixelCodeGen::emitRead(uint8_t* out, int32_t depth, uint32_t alpha, uint32_t red,
                               uint32_t green, uint32_t blue) {
  begin(out, alpha, red, green, blue);
  emitPush(EBX);
  switch (depth) {
    case 16: emitLoad(EAX, ECX, 0, 2); break;
    case 24:
      emitLoad(EAX, ECX, 1, 2);
      emitShift(EAX, 8);
      emitLoadByte(EAX, ECX, 0);
      break;
    case 32: emitLoad(EAX, ECX, 0, 4); break;
    default: emitLoadByte(EAX, ECX, 0); break;
  }
  if (!(standard_rgb(red, green, blue) && (alpha == 0 || alpha == 0xFF000000))) {
    // Each channel's top bit lands on the channel's top bit in ARGB, zeros below.
    emitMov(EBX, EAX);
    emitMov(ECX, EAX);
    if (alpha != 0) emitMov(EDX, EAX);
    emitAndImm(EAX, blue);
    emitShift(EAX, 7 - topB_);
    emitAndImm(EBX, green);
    emitShift(EBX, 15 - topG_);
    emitAndImm(ECX, red);
    emitShift(ECX, 23 - topR_);
    if (alpha != 0) emitAndImm(EDX, alpha);
    emitOr(EAX, EBX);
    if (alpha != 0) emitShift(EDX, 31 - topA_);
    emitOr(EAX, ECX);
    if (alpha != 0) emitOr(EAX, EDX);
  }
  emitPop(EBX);
  uint32_t fill = (alpha == 0 ? 0xFF000000u : 0) | (red == 0 ? 0x00FF0000u : 0) |
                  (green == 0 ? 0x0000FF00u : 0) | (blue == 0 ? 0x000000FFu : 0);
  emitOrImm(EAX, fill);
  emitRet(0);
  return length_;
}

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
  const LayoutRoutines r = routines_of(static_cast<int32_t>(p.rgbBitCount), p.rgbAlphaBitMask,
                                       p.rBitMask, p.gBitMask, p.bBitMask);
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
  const uint32_t masks[4] = {alphaMask, redMask, greenMask, blueMask};
  const uint8_t bases[4] = {24, 16, 8, 0};
  for (int c = 0; c < 4; ++c) {
    uint32_t m = masks[c];
    if (m == 0) {
      shifts[c][0] = bases[c];
      shifts[c][1] = 0;
      continue;
    }
    int left = __builtin_ctz(m);
    int width = __builtin_ctz(~(m >> left));
    shifts[c][0] = static_cast<uint8_t>(8 - width + bases[c]);
    shifts[c][1] = static_cast<uint8_t>(left);
  }
  setRotations();
  return true;
}
