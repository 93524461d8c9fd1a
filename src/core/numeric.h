#pragma once
#include <cstdint>

// The numeric helpers compiled code calls instead of emitting the code itself.
int32_t _kvAbs(int32_t n);
int32_t _kvSgn(int32_t n);
int32_t _kvMod(int32_t a, int32_t b);
float _kvFAbs(float x);
float _kvFSgn(float x);
float _kvFMod(float a, float b);
float _kvFPow(float a, float b);
