#pragma once
#include <bit>
#include <cstdint>

#include "os/ddraw/interface.h"

// One native pixel layout and its converters to and from ARGB (0xAARRGGBB): plain arithmetic
// for single values, and two i386 routines generated for the layout for per-pixel work.
//
// The routines are generated the first time a run meets a layout (depth and masks) and are
// shared by every format of that layout for the rest of the process: a canvas or a copy made
// and freed again and again writes no code, so an emulator keeps its translations of it.
//
// Register contract of the routines: entered by a near call, left by a near return, nothing on
// the stack. Write: ECX = pixel address, EDX = ARGB. Read: ECX = pixel address, ARGB in EAX.
// Both may change EAX, ECX, EDX and the flags only.
struct PixelFormat {
  static constexpr int32_t kCodeSize = 64;  // the most a routine's code takes

  PixelFormat();  // a layout without pixels: the write stores nothing, the read gives 0xFFFFFFFF
  // As setFormat sets it; a layout it refuses leaves the format without pixels.
  explicit PixelFormat(const os::DDPixelFormat& p) { setFormat(p); }
  PixelFormat(const PixelFormat&) = delete;
  PixelFormat& operator=(const PixelFormat&) = delete;

  // Fills every field from the layout and takes the layout's routines, generating the write
  // routine, then the read routine, when the layout is new (which throws std::bad_alloc when
  // the system refuses executable memory). A layout that `os::valid_pixel_format` refuses leaves
  // the format without pixels, as constructed, and gives false.
  bool setFormat(const os::DDPixelFormat& p);
  uint32_t fromArgb(uint32_t argb) const;
  uint32_t toArgb(uint32_t native) const;

  // The generated routines, called from C++.
  void write(void* pixel, uint32_t argb) const;
  uint32_t read(const void* pixel) const;

  int32_t depth = 0;
  int32_t bytesPerPixel = 0;
  uint32_t alphaMask = 0;
  uint32_t redMask = 0;
  uint32_t greenMask = 0;
  uint32_t blueMask = 0;
  uint32_t missingFill = 0xFFFFFFFF;
  // (right shift, left shift) per channel, in the order alpha, red, green, blue.
  uint8_t shifts[4][2] = {{24, 0}, {16, 0}, {8, 0}, {0, 0}};
  // Per channel, the left rotation (left - right shift, modulo 32) that carries the channel's
  // kept ARGB bits onto its mask: the same bits as the two shifts, in one step per channel.
  uint8_t rotations[4] = {8, 16, 24, 0};
  const void* writeRoutine = nullptr;
  const void* readRoutine = nullptr;

 private:
  void clear();
  void setRotations();
};

// Calls a generated write routine under its register contract.
inline void pixel_write(const void* routine, void* pixel, uint32_t argb) {
  asm volatile("call *%2" : "+c"(pixel), "+d"(argb) : "r"(routine) : "eax", "memory", "cc");
}

// Calls a generated read routine under its register contract.
inline uint32_t pixel_read(const void* routine, const void* pixel) {
  uint32_t argb;
  asm volatile("call *%2" : "=a"(argb), "+c"(pixel) : "r"(routine) : "edx", "memory", "cc");
  return argb;
}

// Inline: callers convert one colour at a time, often in loops of their own.
inline uint32_t PixelFormat::fromArgb(uint32_t argb) const {
  return (std::rotl(argb, rotations[0]) & alphaMask) | (std::rotl(argb, rotations[1]) & redMask) |
         (std::rotl(argb, rotations[2]) & greenMask) | (std::rotl(argb, rotations[3]) & blueMask);
}
inline uint32_t PixelFormat::toArgb(uint32_t native) const {
  return std::rotr(native & alphaMask, rotations[0]) | std::rotr(native & redMask, rotations[1]) |
         std::rotr(native & greenMask, rotations[2]) | std::rotr(native & blueMask, rotations[3]) |
         missingFill;
}

inline void PixelFormat::write(void* pixel, uint32_t argb) const {
  pixel_write(writeRoutine, pixel, argb);
}
inline uint32_t PixelFormat::read(const void* pixel) const {
  return pixel_read(readRoutine, pixel);
}
