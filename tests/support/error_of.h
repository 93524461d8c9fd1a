#pragma once
#include <string>

#include "base/kv_ex.h"

// The message of the runtime error that f raises; "" when it raises none.
template <typename F>
std::string error_of(F f) {
  try {
    f();
  } catch (const kvEx& e) {
    return e.message != nullptr ? e.message : "(orderly end)";
  }
  return "";
}
