/*
 * Checks PixelFormat, which turns a DirectDraw-style layout into a pair of generated x86 routines:
 * writeRoutine stores an ARGB colour as a native pixel, and readRoutine turns a pixel back into
 * ARGB. The write and read wrappers call these routines, and fromArgb and toArgb do the same
 * conversions as plain arithmetic for comparison. The routines are checked four ways: their bytes
 * against fixed sequences and the instruction forms of PixelCodeGen, their results against the
 * arithmetic, their registers through the assembly probe, and their memory reach through a guard
 * page. Routines are cached per layout for the whole process, and os::executable_memory_writes
 * counts how much code is written. The sharing test therefore depends on being the first to meet
 * its layout.
 */
#include "graphics/pixel_format.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <random>
#include <vector>

#include "graphics/pixel_code_gen.h"
#include "os/process/interface.h"

extern "C" {
// Assembly helper: calls routine with the pixel address in ECX and the colour in EDX, then records
// the registers it finds afterwards in the globals below.
void probe_call(const void* routine, uint32_t ecx, uint32_t edx);
extern uint32_t probe_esp_before, probe_esp_after, probe_eax, probe_ebx, probe_esi, probe_edi,
    probe_ebp;
}

namespace {

using Bytes = std::vector<uint8_t>;

// Fields follow DDPixelFormat order: flags, bits per pixel, then the red, green, blue and alpha
// masks. The name only labels failures.
struct Layout {
  const char* name;
  os::DDPixelFormat format;
};

constexpr uint32_t kRgb = os::DDPF_RGB;
constexpr uint32_t kRgba = os::DDPF_RGB | os::DDPF_ALPHAPIXELS;

// EdgeCases picks entries by index, so reordering this table changes what those cases test.
const Layout kLayouts[] = {
    {"565", {kRgb, 16, 0xF800, 0x07E0, 0x001F, 0}},
    {"555", {kRgb, 16, 0x7C00, 0x03E0, 0x001F, 0}},
    {"1555", {kRgba, 16, 0x7C00, 0x03E0, 0x001F, 0x8000}},
    {"4444", {kRgba, 16, 0x0F00, 0x00F0, 0x000F, 0xF000}},
    {"BGR565", {kRgb, 16, 0x001F, 0x07E0, 0xF800, 0}},
    {"X888", {kRgb, 32, 0xFF0000, 0xFF00, 0xFF, 0}},
    {"A888", {kRgba, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000}},
    {"XBGR888", {kRgb, 32, 0xFF, 0xFF00, 0xFF0000, 0}},
    {"RGBA8888", {kRgba, 32, 0xFF000000, 0xFF0000, 0xFF00, 0xFF}},
    {"888", {kRgb, 24, 0xFF0000, 0xFF00, 0xFF, 0}},
    {"BGR888", {kRgb, 24, 0xFF, 0xFF00, 0xFF0000, 0}},
    {"palette", {0, 8, 0, 0, 0, 0}},
};

// Copies length bytes of emitted code so whole routines compare as vectors.
Bytes code_of(const void* code, int32_t length) {
  const auto* bytes = static_cast<const uint8_t*>(code);
  return Bytes(bytes, bytes + length);
}

// PixelFormat exposes only the routine pointer, so the same layout is emitted again into a scratch
// buffer, which is thrown away, just to learn the routine's length.
int32_t write_length(const PixelFormat& f) {
  PixelCodeGen gen;
  uint8_t buf[PixelFormat::kCodeSize];
  return gen.emitWrite(buf, f.depth, f.alphaMask, f.redMask, f.greenMask, f.blueMask);
}
int32_t read_length(const PixelFormat& f) {
  PixelCodeGen gen;
  uint8_t buf[PixelFormat::kCodeSize];
  return gen.emitRead(buf, f.depth, f.alphaMask, f.redMask, f.greenMask, f.blueMask);
}

// Zero-extends a 1 to 4 byte pixel, low byte first as on x86. For example, bytes 35 71 load as
// 0x7135.
uint32_t load(const uint8_t* p, int32_t bytes) {
  uint32_t v = 0;
  std::memcpy(&v, p, static_cast<size_t>(bytes));
  return v;
}

// Ten edge colours (all zero, all ones, lone channels, half alpha) followed by 4000 values from a
// fixed seed, so every run tests the same colours.
std::vector<uint32_t> sample_argb() {
  std::vector<uint32_t> v = {0x00000000, 0xFFFFFFFF, 0x80000000, 0x7FFFFFFF, 0x00808080,
                             0xFF000000, 0x00FF0000, 0x0000FF00, 0x000000FF, 0x00123456};
  std::mt19937 rng(7);
  for (int i = 0; i < 4000; ++i) v.push_back(rng());
  return v;
}

// ---- the generator's bytes against the worked examples ---------------------------------------

struct ExpectedCode {
  const char* name;
  os::DDPixelFormat format;
  Bytes write;
  Bytes read;
};

// A layout whose alpha covers a full byte needs no masking, so the A888 routines come out shorter
// than the X888 ones. X888 must clear the top byte on write and set it on read.
TEST(PixelCodeGen, EmitsTheWorkedExamplesByteForByte) {
  const ExpectedCode cases[] = {
      {"565",
       {kRgb, 16, 0xF800, 0x07E0, 0x001F, 0},
       {0x53, 0x55, 0x8B, 0xC2, 0x8B, 0xE9, 0x8B, 0xD8, 0xC1, 0xE8, 0x03, 0x8B, 0xCB, 0xC1, 0xEB,
        0x05, 0x83, 0xE0, 0x1F, 0xC1, 0xE9, 0x08, 0x81, 0xE3, 0xE0, 0x07, 0x00, 0x00, 0x81, 0xE1,
        0x00, 0xF8, 0x00, 0x00, 0x0B, 0xC3, 0x0B, 0xC1, 0x66, 0x89, 0x45, 0x00, 0x5D, 0x5B, 0xC3},
       {0x53, 0x66, 0x8B, 0x01, 0x8B, 0xD8, 0x8B, 0xC8, 0x83, 0xE0, 0x1F, 0xC1, 0xE0, 0x03, 0x81,
        0xE3, 0xE0, 0x07, 0x00, 0x00, 0xC1, 0xE3, 0x05, 0x81, 0xE1, 0x00, 0xF8, 0x00, 0x00, 0xC1,
        0xE1, 0x08, 0x0B, 0xC3, 0x0B, 0xC1, 0x5B, 0x0D, 0x00, 0x00, 0x00, 0xFF, 0xC3}},
      {"X888",
       {kRgb, 32, 0xFF0000, 0xFF00, 0xFF, 0},
       {0x53, 0x55, 0x8B, 0xC2, 0x8B, 0xE9, 0x25, 0xFF, 0xFF, 0xFF, 0x00, 0x89, 0x45, 0x00, 0x5D,
        0x5B, 0xC3},
       {0x53, 0x8B, 0x01, 0x5B, 0x0D, 0x00, 0x00, 0x00, 0xFF, 0xC3}},
      {"A888",
       {kRgba, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000},
       {0x53, 0x55, 0x8B, 0xC2, 0x8B, 0xE9, 0x89, 0x45, 0x00, 0x5D, 0x5B, 0xC3},
       {0x53, 0x8B, 0x01, 0x5B, 0xC3}},
  };
  for (const ExpectedCode& c : cases) {
    SCOPED_TRACE(c.name);
    PixelFormat f;
    ASSERT_TRUE(f.setFormat(c.format));
    EXPECT_EQ(code_of(f.writeRoutine, write_length(f)), c.write);
    EXPECT_EQ(code_of(f.readRoutine, read_length(f)), c.read);
  }
}

// The 1555 layout masks and shifts all four channels, which makes it the longest routine in the
// table. Every layout must still fit in kCodeSize.
TEST(PixelCodeGen, RoutineLengthsOfThe1555LayoutAndTheLongestOne) {
  PixelFormat f;
  ASSERT_TRUE(f.setFormat({kRgba, 16, 0x7C00, 0x03E0, 0x001F, 0x8000}));
  EXPECT_EQ(write_length(f), 58);
  EXPECT_EQ(read_length(f), 51);
  for (const Layout& l : kLayouts) {
    PixelFormat g;
    ASSERT_TRUE(g.setFormat(l.format)) << l.name;
    EXPECT_LE(write_length(g), PixelFormat::kCodeSize) << l.name;
    EXPECT_LE(read_length(g), PixelFormat::kCodeSize) << l.name;
  }
}

TEST(PixelCodeGen, InstructionForms) {
  using R = PixelCodeGen;
  struct Case {
    const char* what;
    void (*emit)(PixelCodeGen&);
    Bytes bytes;
  };
  // A positive shift count means left and a negative one means right. A shift of 0, an AND with
  // all ones and an OR with 0 emit nothing. An immediate that fits a signed byte (127, or
  // 0xFFFFFF80 as -128) takes the 3-byte form, and 128 does not. With EAX the long AND form is one
  // byte shorter than with ECX.
  const Case cases[] = {
      {"SHL EAX, 1", [](R& g) { g.emitShift(R::EAX, 1); }, {0xD1, 0xE0}},
      {"SHR ECX, 1", [](R& g) { g.emitShift(R::ECX, -1); }, {0xD1, 0xE9}},
      {"SHL EDX, 31", [](R& g) { g.emitShift(R::EDX, 31); }, {0xC1, 0xE2, 0x1F}},
      {"SHR EBX, 2", [](R& g) { g.emitShift(R::EBX, -2); }, {0xC1, 0xEB, 0x02}},
      {"shift by 0", [](R& g) { g.emitShift(R::EAX, 0); }, {}},
      {"AND all ones", [](R& g) { g.emitAndImm(R::EBX, 0xFFFFFFFF); }, {}},
      {"AND EAX, -128", [](R& g) { g.emitAndImm(R::EAX, 0xFFFFFF80); }, {0x83, 0xE0, 0x80}},
      {"AND EDX, 127", [](R& g) { g.emitAndImm(R::EDX, 127); }, {0x83, 0xE2, 0x7F}},
      {"AND EAX, 128", [](R& g) { g.emitAndImm(R::EAX, 128); }, {0x25, 0x80, 0x00, 0x00, 0x00}},
      {"AND ECX, 0xF800",
       [](R& g) { g.emitAndImm(R::ECX, 0xF800); },
       {0x81, 0xE1, 0x00, 0xF8, 0x00, 0x00}},
      {"OR EAX, 0", [](R& g) { g.emitOrImm(R::EAX, 0); }, {}},
      {"OR EAX, imm",
       [](R& g) { g.emitOrImm(R::EAX, 0x00FF00FF); },
       {0x0D, 0xFF, 0x00, 0xFF, 0x00}},
      {"MOV EDX, ECX", [](R& g) { g.emitMov(R::EDX, R::ECX); }, {0x8B, 0xD1}},
      {"MOV EDX, EAX", [](R& g) { g.emitMov(R::EDX, R::EAX); }, {0x8B, 0xD0}},
      {"OR EAX, EDX", [](R& g) { g.emitOr(R::EAX, R::EDX); }, {0x0B, 0xC2}},
      {"MOV AX, [ECX+1]", [](R& g) { g.emitLoad(R::EAX, R::ECX, 1, 2); }, {0x66, 0x8B, 0x41, 0x01}},
      {"MOV EAX, [EBP]", [](R& g) { g.emitLoad(R::EAX, R::EBP, 0, 4); }, {0x8B, 0x45, 0x00}},
      {"MOV AL, [ECX]", [](R& g) { g.emitLoadByte(R::EAX, R::ECX, 0); }, {0x8A, 0x01}},
      {"MOV [EBP+1], AX",
       [](R& g) { g.emitStore(R::EBP, 1, R::EAX, 2); },
       {0x66, 0x89, 0x45, 0x01}},
      {"MOV [EBP+0], AL", [](R& g) { g.emitStore(R::EBP, 0, R::EAX, 1); }, {0x88, 0x45, 0x00}},
      {"RET", [](R& g) { g.emitRet(0); }, {0xC3}},
  };
  for (const Case& c : cases) {
    // Sixteen bytes is enough for the longest case above, which is six bytes.
    uint8_t buf[16];
    PixelCodeGen gen;
    gen.setOutput(buf);
    c.emit(gen);
    EXPECT_EQ(code_of(buf, gen.length()), c.bytes) << c.what;
  }
}

// ---- one pair of routines per layout ----------------------------------------------------------

TEST(PixelFormat, EveryFormatOfALayoutCallsTheRoutinesWrittenWhenTheLayoutWasFirstMet) {
  // A layout that no other test uses, so this one meets it first.
  const os::DDPixelFormat fresh = {kRgba, 16, 0x00F0, 0x000F, 0xF000, 0x0F00};
  // The layout is new, so setFormat writes exactly two routines into executable memory.
  const int64_t before = os::executable_memory_writes();
  PixelFormat first;
  ASSERT_TRUE(first.setFormat(fresh));
  EXPECT_EQ(os::executable_memory_writes(), before + 2);  // its write routine and its read routine

  // Two formats of the same layout must get the same routine pointers, and no layout may be handed
  // the fresh layout's routines.
  for (int round = 0; round < 3; ++round) {
    for (const Layout& l : kLayouts) {
      PixelFormat a, b;
      ASSERT_TRUE(a.setFormat(l.format));
      ASSERT_TRUE(b.setFormat(l.format));
      EXPECT_EQ(a.writeRoutine, b.writeRoutine) << l.name;
      EXPECT_EQ(a.readRoutine, b.readRoutine) << l.name;
      EXPECT_NE(a.writeRoutine, first.writeRoutine) << l.name;
      EXPECT_NE(a.readRoutine, first.readRoutine) << l.name;
    }
  }
  // Every layout has been met by now, so more setFormat calls, including the fresh layout again,
  // must reuse cached code and write nothing.
  const int64_t met = os::executable_memory_writes();
  for (int i = 0; i < 100; ++i) {
    PixelFormat again;
    ASSERT_TRUE(again.setFormat(fresh));
    EXPECT_EQ(again.writeRoutine, first.writeRoutine);
    EXPECT_EQ(again.readRoutine, first.readRoutine);
    for (const Layout& l : kLayouts) ASSERT_TRUE(again.setFormat(l.format));
  }
  EXPECT_EQ(os::executable_memory_writes(), met);

  // The shared routines are the layout's own: 4:4:4:4 with its channels moved round.
  uint8_t px[2] = {};
  // 0x12345678 keeps the top nibble of each channel: alpha 1 goes to bits 8-11, red 3 to bits 4-7,
  // green 5 to bits 0-3 and blue 7 to bits 12-15, giving 0x7135.
  first.write(px, 0x12345678);
  EXPECT_EQ(load(px, 2), 0x7135u);
  // Reading puts each nibble back in the top of its byte with the low bits zero, so 1, 3, 5 and 7
  // become 0x10305070.
  EXPECT_EQ(first.read(px), 0x10305070u);
  // Formats without pixels, made or refused, write no code at all.
  PixelFormat none;
  EXPECT_FALSE(none.setFormat({kRgb, 12, 0xF00, 0xF0, 0xF, 0}));
  EXPECT_EQ(os::executable_memory_writes(), met);
}

// ---- the routines against the arithmetic ----------------------------------------------------

TEST(PixelFormat, RoutinesAgreeWithTheArithmeticForEveryLayout) {
  const std::vector<uint32_t> colours = sample_argb();
  std::mt19937 rng(11);
  for (const Layout& l : kLayouts) {
    SCOPED_TRACE(l.name);
    PixelFormat f;
    ASSERT_TRUE(f.setFormat(l.format));
    const int32_t bpp = f.bytesPerPixel;

    // Writes: exactly the pixel's bytes change, to fromArgb's value.
    for (uint32_t argb : colours) {
      // The pixel sits at offset 4 inside a 0xA5-filled buffer, so a store before it or past
      // bytesPerPixel would change a guard byte.
      uint8_t buf[12];
      std::memset(buf, 0xA5, sizeof buf);
      f.write(buf + 4, argb);
      const uint32_t native = f.fromArgb(argb);
      ASSERT_EQ(load(buf + 4, bpp), native) << std::hex << argb;
      for (int i = 0; i < 12; ++i) {
        if (i < 4 || i >= 4 + bpp) {
          ASSERT_EQ(buf[i], 0xA5) << "byte " << i;
        }
      }
    }
    // Reads: every value of a 16-bit or 8-bit pixel, a sample of the wider ones.
    std::vector<uint32_t> natives;
    if (bpp <= 2) {
      // Pixels of 8 and 16 bits are tested exhaustively, 256 or 65536 values. The 24-bit sample is
      // masked to three bytes so the copy below holds the whole value.
      for (uint32_t v = 0; v < (1u << (8 * bpp)); ++v) natives.push_back(v);
    } else {
      for (int i = 0; i < 4000; ++i) natives.push_back(rng() & (bpp == 3 ? 0xFFFFFFu : ~0u));
    }
    for (uint32_t native : natives) {
      // The 0x5A filler past the pixel makes a read that reaches beyond bytesPerPixel disagree
      // with toArgb.
      uint8_t buf[8] = {0x5A, 0x5A, 0x5A, 0x5A, 0x5A, 0x5A, 0x5A, 0x5A};
      std::memcpy(buf, &native, static_cast<size_t>(bpp));
      ASSERT_EQ(f.read(buf), f.toArgb(native)) << std::hex << native;
    }
  }
}

TEST(PixelFormat, EdgeCases) {
  struct Case {
    const char* what;
    os::DDPixelFormat format;
    bool write;  // else read
    uint32_t in;
    uint32_t out;
  };
  const os::DDPixelFormat f565 = kLayouts[0].format, f1555 = kLayouts[2].format;
  const os::DDPixelFormat x888 = kLayouts[5].format, a888 = kLayouts[6].format;
  const os::DDPixelFormat bgr = kLayouts[7].format, none = kLayouts[11].format;
  // 565 drops low bits: 0x12>>3=2 at bit 11, 0x34>>2=0x0D at bit 5 and 0x56>>3=0x0A give 0x11AA.
  // Reading 0xFFFF widens the channels to F8, FC and F8 under an alpha of FF. A layout with an
  // alpha mask gets no alpha fill, which is why 1555 0x7FFF reads 0x00F8F8F8.
  const Case cases[] = {
      {"565 white", f565, true, 0xFFFFFFFF, 0xFFFF},
      {"565 reads back", f565, false, 0xFFFF, 0xFFF8FCF8},
      {"565 drops low bits", f565, true, 0x00123456, 0x11AA},
      {"1555 alpha bit", f1555, false, 0x8000, 0x80000000},
      {"1555 no fill", f1555, false, 0x7FFF, 0x00F8F8F8},
      {"X888 clears the top byte", x888, true, 0x80FF0000, 0x00FF0000},
      {"X888 fills alpha", x888, false, 0x00123456, 0xFF123456},
      {"A888 writes unchanged", a888, true, 0x12345678, 0x12345678},
      {"A888 reads unchanged", a888, false, 0x12345678, 0x12345678},
      {"swapped red and blue", bgr, true, 0x00112233, 0x00332211},
      {"swapped reads back", bgr, false, 0x00332211, 0xFF112233},
      {"no colour mask writes 0", none, true, 0xFFFFFFFF, 0},
      {"no colour mask reads white", none, false, 0x5A, 0xFFFFFFFF},
  };
  for (const Case& c : cases) {
    PixelFormat f;
    ASSERT_TRUE(f.setFormat(c.format));
    uint8_t buf[4] = {};
    if (c.write) {
      f.write(buf, c.in);
      EXPECT_EQ(load(buf, f.bytesPerPixel), c.out) << c.what;
    } else {
      std::memcpy(buf, &c.in, static_cast<size_t>(f.bytesPerPixel));
      EXPECT_EQ(f.read(buf), c.out) << c.what;
    }
  }

  // The 24-bit store writes blue first, so 0x00112233 lands as 33 22 11, and reading it back adds
  // an opaque alpha.
  PixelFormat rgb24;
  ASSERT_TRUE(rgb24.setFormat(kLayouts[9].format));
  uint8_t px[3] = {};
  rgb24.write(px, 0x00112233);
  EXPECT_EQ(Bytes(px, px + 3), (Bytes{0x33, 0x22, 0x11}));
  EXPECT_EQ(rgb24.read(px), 0xFF112233u);

  for (const Layout& l : kLayouts) {
    PixelFormat f;
    f.setFormat(l.format);
    // A layout with no alpha mask reads black back as opaque black, because the missing alpha is
    // filled with FF.
    if (f.alphaMask == 0 && f.redMask != 0) {
      EXPECT_EQ(f.toArgb(f.fromArgb(0)), 0xFF000000u) << l.name;
    }
  }
}

// After a refused setFormat, write leaves the bytes alone and read returns opaque white without
// dereferencing its argument, which is why nullptr can be passed.
TEST(PixelFormat, RefusedLayoutsTouchNoMemory) {
  const os::DDPixelFormat refused[] = {
      {kRgba, 24, 0xFF0000, 0xFF00, 0xFF, 0xFF000000},  // alpha outside a 24-bit pixel
      {kRgba, 24, 0xFF0000, 0xF000, 0xF, 0xF00},        // 24-bit with alpha
      {kRgb, 32, 0x3FF00000, 0xFFC00, 0x3FF, 0},        // 10-bit channels
      {kRgb, 16, 0xF801, 0x07E0, 0x001E, 0},            // non-contiguous red
      {kRgb, 16, 0xFC00, 0x07E0, 0x001F, 0},            // overlapping channels
      {kRgb, 12, 0xF00, 0xF0, 0xF, 0},                  // no such depth
  };
  for (const os::DDPixelFormat& p : refused) {
    PixelFormat f;
    EXPECT_FALSE(f.setFormat(p)) << p.rgbBitCount << " " << std::hex << p.rBitMask;
    uint8_t buf[4] = {1, 2, 3, 4};
    f.write(buf, 0x12345678);
    EXPECT_EQ(Bytes(buf, buf + 4), (Bytes{1, 2, 3, 4}));
    EXPECT_EQ(f.read(nullptr), 0xFFFFFFFFu);  // not even a null address is read
  }
}

// ---- the register contract and the width of every access ------------------------------------

TEST(PixelFormat, RoutinesKeepEbxEsiEdiEbpAndEsp) {
  for (const Layout& l : kLayouts) {
    SCOPED_TRACE(l.name);
    PixelFormat f;
    ASSERT_TRUE(f.setFormat(l.format));
    uint8_t pixel[4] = {0x9A, 0xBC, 0xDE, 0xF1};
    // The address is cut to 32 bits because the probe passes it in ECX.
    const uint32_t address = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(pixel));
    for (const void* routine : {f.writeRoutine, f.readRoutine}) {
      probe_call(routine, address, 0x87654321);
      EXPECT_EQ(probe_esp_after, probe_esp_before);
      EXPECT_EQ(probe_ebx, 0x11111111u);
      EXPECT_EQ(probe_esi, 0x22222222u);
      EXPECT_EQ(probe_edi, 0x33333333u);
      EXPECT_EQ(probe_ebp, 0x44444444u);
    }
    // The read routine runs last on the pixel the write routine just stored, so EAX holds the
    // round trip of 0x87654321.
    EXPECT_EQ(probe_eax, f.toArgb(f.fromArgb(0x87654321)));  // the read saw the write
  }
}

TEST(PixelFormat, AccessesStayWithinThePixelBeforeAnInaccessiblePage) {
  const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  // Two pages are mapped and the second is made inaccessible, so any access past the end of the
  // first one faults.
  void* map = mmap(nullptr, 2 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(map, MAP_FAILED);
  auto* base = static_cast<uint8_t*>(map);
  ASSERT_EQ(mprotect(base + page, page, PROT_NONE), 0);
  for (const Layout& l : kLayouts) {
    PixelFormat f;
    ASSERT_TRUE(f.setFormat(l.format));
    // The pixel ends exactly at the page boundary. A routine that loads or stores a wider unit
    // than bytesPerPixel, such as four bytes for a 24-bit pixel, would touch the PROT_NONE page.
    uint8_t* last = base + page - f.bytesPerPixel;  // one byte further would fault
    f.write(last, 0xFFFFFFFF);
    EXPECT_EQ(f.read(last), f.toArgb(f.fromArgb(0xFFFFFFFF))) << l.name;
  }
  munmap(map, 2 * page);
}

}  // namespace
