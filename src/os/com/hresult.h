#pragma once
#include <cstdint>

namespace os {
// The platform interfaces' result code: bit 31 set means failure.
using HRESULT = uint32_t;
constexpr bool hr_failed(HRESULT r) { return (r & 0x80000000u) != 0; }
}  // namespace os
