#include "os/ddraw/ddraw_surface.h"

#include <SDL2/SDL.h>

#include <cstdlib>
#include <utility>
#include <vector>

#include "os/ddraw/clipper.h"
#include "os/ddraw/display_state.h"
#include "os/ddraw/surface_kernels.h"
#include "os/ddraw/surface_memory.h"
#include "os/process/end_requests.h"

namespace os {
namespace {

uint32_t channel_bits(const DDPixelFormat& f) {
  return f.rBitMask | f.gBitMask | f.bBitMask | f.rgbAlphaBitMask;
}

// The bits that take part in a colour-key comparison: the channels, or the whole pixel when
// the layout names none.
uint32_t key_mask(const DDPixelFormat& f) {
  uint32_t m = channel_bits(f);
  if (m != 0) return m;
  return f.rgbBitCount >= 32 ? 0xFFFFFFFFu : (1u << f.rgbBitCount) - 1;
}

bool same_format(const DDPixelFormat& a, const DDPixelFormat& b) {
  return a.rgbBitCount == b.rgbBitCount && a.rBitMask == b.rBitMask && a.gBitMask == b.gBitMask &&
         a.bBitMask == b.bBitMask && a.rgbAlphaBitMask == b.rgbAlphaBitMask;
}

// A rectangle of the surface, or the whole surface for null; false when it is empty or does
// not lie on the surface.
bool resolve_rect(const Rect* r, int32_t width, int32_t height, Rect& out) {
  if (r == nullptr) {
    out = Rect{0, 0, width, height};
    return true;
  }
  if (r->left < 0 || r->top < 0 || r->right > width || r->bottom > height) return false;
  if (r->right <= r->left || r->bottom <= r->top) return false;
  out = *r;
  return true;
}

// The copies that are not a plain 1:1 copy of separate memory: a stretch, or a copy whose
// source overlaps its destination, which reads the whole source block into a scratch copy first.
HRESULT copy_rest(uint8_t* dst, ptrdiff_t pitch, int32_t dw, int32_t dh, const uint8_t* from,
                  ptrdiff_t fromPitch, int32_t sw, int32_t sh, int32_t bpp, bool overlap,
                  bool keyed, uint32_t key, uint32_t mask) {
  std::vector<uint8_t> scratch;
  if (overlap) {
    const ptrdiff_t rowBytes = static_cast<ptrdiff_t>(sw) * bpp;
    scratch.resize(static_cast<size_t>(rowBytes) * sh);
    kernels::copy(scratch.data(), rowBytes, from, fromPitch, static_cast<int32_t>(rowBytes), sh);
    from = scratch.data();
    fromPitch = rowBytes;
  }
  if (sw == dw && sh == dh) {
    if (keyed)
      kernels::copy_keyed(dst, pitch, from, fromPitch, dw, dh, bpp, key, mask);
    else
      kernels::copy(dst, pitch, from, fromPitch, dw * bpp, dh);
  } else {
    kernels::stretch(dst, pitch, dw, dh, from, fromPitch, sw, sh, bpp, keyed, key, mask);
  }
  return DD_OK;
}

}  // namespace

// ---- Surface ------------------------------------------------------------------------------

Surface::~Surface() {
  if (attached_ != nullptr) attached_->release();
  if (clipper_ != nullptr) clipper_->release();
  if (owner_ != nullptr && owner_->primary_ == this) owner_->primary_ = nullptr;
  if (ownsPixels_ && !inBlock_) free_pixels(pixels_);
  if (owner_ != nullptr) {
    owner_->vidMemUsed_ -= videoBytes_;
    owner_->release();
  }
}

uint32_t Surface::release() {
  uint32_t left = --refs_;
  if (left != 0) return left;
  if (inBlock_) {
    this->~Surface();
    std::free(this);  // the block the surface and its pixels share
  } else {
    delete this;
  }
  return 0;
}

HRESULT Surface::getSurfaceDesc(DDSurfaceDesc* desc) const {
  if (desc == nullptr) return DDERR_INVALIDPARAMS;
  desc->flags = DDSD_CAPS | DDSD_HEIGHT | DDSD_WIDTH | DDSD_PITCH | DDSD_PIXELFORMAT;
  desc->width = static_cast<uint32_t>(width_);
  desc->height = static_cast<uint32_t>(height_);
  desc->pitch = pitch_;
  desc->surface = nullptr;
  desc->caps = caps_;
  desc->pixelFormat = format_;
  return DD_OK;
}

HRESULT Surface::lock(const Rect* rect, DDSurfaceDesc* desc, uint32_t flags) {
  Rect r;
  if (desc == nullptr) return DDERR_INVALIDPARAMS;
  if (pixels_ == nullptr) return DDERR_UNSUPPORTED;  // the windowed primary: the desktop's own
  if (!resolve_rect(rect, width_, height_, r)) return DDERR_INVALIDRECT;
  ++changes_;
  untouched_ = false;
  (void)getSurfaceDesc(desc);  // desc is not null
  desc->flags |= DDSD_LPSURFACE;
  desc->surface = pixels_ + static_cast<ptrdiff_t>(r.top) * pitch_ + r.left * bytesPerPixel_;
  ++lockDepth_;
  return DD_OK;
}

HRESULT Surface::unlock(const Rect*) {
  if (lockDepth_ == 0) return DDERR_NOTLOCKED;
  --lockDepth_;
  return DD_OK;
}

HRESULT Surface::blt(const Rect* dstRect, Surface* src, const Rect* srcRect, uint32_t flags,
                     const DDBltFx* fx) {
  constexpr uint32_t known =
      DDBLT_ASYNC | DDBLT_COLORFILL | DDBLT_KEYSRCOVERRIDE | DDBLT_WAIT | DDBLT_DONOTWAIT;
  if ((flags & ~known) != 0) return DDERR_UNSUPPORTED;
  if (kind_ == kWindowPrimary) {
    if ((flags & (DDBLT_COLORFILL | DDBLT_KEYSRCOVERRIDE)) != 0) return DDERR_UNSUPPORTED;
    return presentInWindow(dstRect, src, srcRect);
  }
  if (src != nullptr && src->pixels_ == nullptr) return DDERR_UNSUPPORTED;
  Rect d;
  if (!resolve_rect(dstRect, width_, height_, d)) return DDERR_INVALIDRECT;
  const int32_t bpp = bytesPerPixel_;
  uint8_t* dst = pixels_ + static_cast<ptrdiff_t>(d.top) * pitch_ + d.left * bpp;
  const int32_t dw = d.right - d.left;
  const int32_t dh = d.bottom - d.top;
  ++changes_;

  if ((flags & DDBLT_COLORFILL) != 0) {
    if (fx == nullptr || (flags & DDBLT_KEYSRCOVERRIDE) != 0) return DDERR_INVALIDPARAMS;
    const uint32_t written = bpp == 4 ? fx->fillColor : fx->fillColor & ((1u << (8 * bpp)) - 1);
    if (untouched_ && written == 0) return DD_OK;
    untouched_ = false;
    // Whole rows of our own memory take the padding at their ends along, as one run.
    const bool wholeRows = ownsPixels_ && dw == width_ && pitch_ % bpp == 0;
    kernels::fill(dst, pitch_, wholeRows ? pitch_ / bpp : dw, dh, bpp, fx->fillColor);
    return DD_OK;
  }

  if (src == nullptr) return DDERR_INVALIDPARAMS;
  untouched_ = false;
  Rect s;
  if (!resolve_rect(srcRect, src->width_, src->height_, s)) return DDERR_INVALIDRECT;
  if (!same_format(format_, src->format_)) return DDERR_INVALIDPIXELFORMAT;
  const bool keyed = (flags & DDBLT_KEYSRCOVERRIDE) != 0;
  if (keyed && fx == nullptr) return DDERR_INVALIDPARAMS;
  if (keyed && fx->srcColorKey.low != fx->srcColorKey.high) return DDERR_UNSUPPORTED;
  const uint32_t mask = key_mask(format_);
  const uint32_t key = keyed ? fx->srcColorKey.low : 0;

  const int32_t sw = s.right - s.left;
  const int32_t sh = s.bottom - s.top;
  const uint8_t* from = src->pixels_ + static_cast<ptrdiff_t>(s.top) * src->pitch_ + s.left * bpp;
  ptrdiff_t fromPitch = src->pitch_;

  // Copies whose memory overlaps read the whole source first: either by the row order of a
  // plain copy within one pitch, or through a scratch copy of the source block.
  const uintptr_t d0 = reinterpret_cast<uintptr_t>(dst);
  const uintptr_t d1 = d0 + static_cast<uintptr_t>(dh - 1) * pitch_ + dw * bpp;
  const uintptr_t s0 = reinterpret_cast<uintptr_t>(from);
  const uintptr_t s1 = s0 + static_cast<uintptr_t>(sh - 1) * fromPitch + sw * bpp;
  const bool overlap = d0 < s1 && s0 < d1;
  const bool oneToOne = sw == dw && sh == dh;
  if (oneToOne && !keyed && (!overlap || fromPitch == pitch_)) {
    // Whole rows between two blocks of our own memory with one pitch: a single run that takes
    // the padding between the rows along, as fills do.
    const bool wholeRows =
        ownsPixels_ && src->ownsPixels_ && dw == width_ && sw == src->width_ && fromPitch == pitch_;
    if (wholeRows)
      kernels::copy(dst, pitch_, from, fromPitch, (dh - 1) * pitch_ + dw * bpp, 1);
    else
      kernels::copy(dst, pitch_, from, fromPitch, dw * bpp, dh);
    return DD_OK;
  }
  if (oneToOne && keyed && !overlap) {
    kernels::copy_keyed(dst, pitch_, from, fromPitch, dw, dh, bpp, key, mask);
    return DD_OK;
  }
  return copy_rest(dst, pitch_, dw, dh, from, fromPitch, sw, sh, bpp, overlap, keyed, key, mask);
}

HRESULT Surface::setClipper(Clipper* clipper) {
  if (clipper != nullptr) clipper->addRef();
  if (clipper_ != nullptr) clipper_->release();
  clipper_ = clipper;
  return DD_OK;
}

HRESULT Surface::getAttachedSurface(uint32_t caps, Surface** out) {
  if (out == nullptr) return DDERR_INVALIDPARAMS;
  *out = nullptr;
  if (caps != DDSCAPS_BACKBUFFER || attached_ == nullptr) return DDERR_NOTFOUND;
  attached_->addRef();
  *out = attached_;
  return DD_OK;
}

HRESULT Surface::flip(Surface* target, uint32_t flags) {
  if (kind_ != kFlipPrimary) return DDERR_NOTFLIPPABLE;
  if (target != nullptr && target != attached_) return DDERR_INVALIDPARAMS;
  if (lost_) return DDERR_SURFACELOST;
  if (lockDepth_ != 0 || attached_->lockDepth_ != 0) return DDERR_SURFACEBUSY;
  if ((flags & DDFLIP_NOVSYNC) == 0)
    (void)owner_->waitForVerticalBlank(DDWAITVB_BLOCKBEGIN);  // a failed wait flips at once
  std::swap(pixels_, attached_->pixels_);
  std::swap(untouched_, attached_->untouched_);
  std::swap(changes_, attached_->changes_);
  present_front(*owner_);
  return DD_OK;
}

HRESULT Surface::presentInWindow(const Rect* dstRect, Surface* src, const Rect* srcRect) {
  if (dstRect == nullptr || src == nullptr || src->pixels_ == nullptr) return DDERR_INVALIDPARAMS;
  const Rect whole{0, 0, src->width_, src->height_};
  const Rect s = srcRect != nullptr ? *srcRect : whole;
  if (s.left < 0 || s.top < 0 || s.right > src->width_ || s.bottom > src->height_ ||
      s.right <= s.left || s.bottom <= s.top || dstRect->right <= dstRect->left ||
      dstRect->bottom <= dstRect->top)
    return DDERR_INVALIDRECT;
  const HWND window = clipper_ != nullptr ? clipper_->window() : owner_->window_;
  if (display_lost()) return DDERR_SURFACELOST;
  SDL_Window* sw = shown_window(window);
  if (sw == nullptr) return DD_OK;  // no window on the screen: nothing is visible
  SDL_Surface* target = picture_target(sw);
  if (target == nullptr || display_lost()) return DDERR_SURFACELOST;
  const Point origin = client_to_screen(window, {0, 0});
  const SDL_Rect d{dstRect->left - origin.x, dstRect->top - origin.y,
                   dstRect->right - dstRect->left, dstRect->bottom - dstRect->top};
  show_picture(target, src->pixels_, src->width_, src->height_, src->pitch_, src->format_, s, d);
  SDL_UpdateWindowSurface(sw);
  return DD_OK;
}

}  // namespace os
