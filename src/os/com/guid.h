#pragma once
#include <cstdint>

namespace os {

// A 16-byte globally unique id, laid out as the platform's.
struct GUID {
  uint32_t Data1;
  uint16_t Data2;
  uint16_t Data3;
  uint8_t Data4[8];
  bool operator==(const GUID&) const = default;
};

}  // namespace os
