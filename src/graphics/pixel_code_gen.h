#pragma once
#include <cstdint>

// Emits the pixel routines as i386 machine code, straight sequences of loads, stores, shifts,
// ANDs and ORs with the layout's shift amounts and masks built in.
class PixelCodeGen {
 public:
  enum Reg : uint8_t { EAX = 0, ECX = 1, EDX = 2, EBX = 3, EBP = 5 };

  // Each returns the routine's length in bytes.
  int32_t emitWrite(uint8_t* out, int32_t depth, uint32_t alpha, uint32_t red, uint32_t green,
                    uint32_t blue);
  int32_t emitRead(uint8_t* out, int32_t depth, uint32_t alpha, uint32_t red, uint32_t green,
                   uint32_t blue);

  void emitByte(uint8_t b) { out_[length_++] = b; }
  void emitRet(int32_t popCount);
  void emitPush(Reg r) { emitByte(static_cast<uint8_t>(0x50 + r)); }
  void emitPop(Reg r) { emitByte(static_cast<uint8_t>(0x58 + r)); }
  void emitMov(Reg dst, Reg src);
  void emitOr(Reg dst, Reg src);
  // SHL for n > 0, SHR for n < 0, nothing for 0.
  void emitShift(Reg r, int32_t n);
  void emitAndImm(Reg r, uint32_t mask);
  void emitOrImm(Reg r, uint32_t value);
  // MOV dst, [base + disp] of `bytes` 4 or 2; emitLoadByte the 8-bit form.
  void emitLoad(Reg dst, Reg base, int8_t disp, int32_t bytes);
  void emitLoadByte(Reg dst, Reg base, int8_t disp);
  // MOV [base + disp8], src of `bytes` 4, 2 or 1.
  void emitStore(Reg base, int8_t disp, Reg src, int32_t bytes);
  void setMasks(uint32_t alpha, uint32_t red, uint32_t green, uint32_t blue);
  // Where the emitters append; the length starts again at 0.
  void setOutput(uint8_t* out) { out_ = out, length_ = 0; }
  int32_t length() const { return length_; }

 private:
  void begin(uint8_t* out, uint32_t alpha, uint32_t red, uint32_t green, uint32_t blue);
  void emitAddress(Reg reg, Reg base, int8_t disp);

  uint8_t* out_ = nullptr;
  int32_t length_ = 0;
  int32_t topA_ = 0, topR_ = 0, topG_ = 0, topB_ = 0;
};
