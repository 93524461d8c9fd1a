/*
 * Implements the clipper's release, which frees it at zero references, and setHWnd, which accepts
 * only zero flags.
 */
#include "os/ddraw/clipper.h"

#include "os/ddraw/ddraw_types.h"

namespace os {

uint32_t Clipper::release() {
  const uint32_t left = --refs_;
  if (left == 0) delete this;
  return left;
}

HRESULT Clipper::setHWnd(uint32_t flags, HWND window) {
  if (flags != 0) return DDERR_INVALIDPARAMS;
  window_ = window;
  return DD_OK;
}

}  // namespace os
