#include "os/ddraw/ddraw_surface.h"

#include <sys/mman.h>

#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "os/ddraw/surface_kernels.h"

namespace os {
namespace {

// The largest pixel block a surface may span; keeps every offset inside a signed 32-bit range.
constexpr int64_t kMaxSurfaceBytes = 0x7FFFFFFF;
constexpr int64_t kPitchAlign = 16;
constexpr int64_t kRowAlign = 64;
// Rows from this long on get a pitch of an odd number of cache lines: with an even number, a
// column of pixels falls on a fraction of the cache's sets (a 2560-byte pitch, 640 pixels of 32
// bits, puts it on 8 of 64) and a vertical line misses the cache on every pixel.
constexpr int64_t kSpreadPitch = 1024;

DDPixelFormat rgb_format(uint32_t bits, uint32_t r, uint32_t g, uint32_t b, uint32_t a) {
  return DDPixelFormat{DDPF_RGB | (a != 0 ? DDPF_ALPHAPIXELS : 0u), bits, r, g, b, a};
}

bool contiguous_channel(uint32_t mask) {
  if (mask == 0) return true;
  uint32_t run = mask >> __builtin_ctz(mask);
  return (run & (run + 1)) == 0 && run <= 0xFF;
}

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

// Pictures from this size on take the kernel's fresh zeroed pages, not cleared again, on huge
// pages where the system gives them on request: a picture of 4000 x 3000 then pays for its memory
// once, with some two dozen page faults instead of twelve thousand, which made most of the time
// of its load. Smaller surfaces (screens, sprites) are cleared here: on this machine lines drawn
// on a 640 x 480 buffer of fresh pages took twice as long as on a heap block's, for reasons not
// found, and for them the clear is small.
constexpr size_t kFreshPagesMin = size_t{8} << 20;

// Zeroed pixel memory that starts on a cache line, so that wide loads and stores do not straddle
// lines. The block the C library gave is kept just before the pixels.
uint8_t* allocate_pixels(size_t bytes) {
  const size_t whole = bytes + kRowAlign + sizeof(void*);
  const bool fresh = bytes >= kFreshPagesMin;
  void* block = fresh ? std::calloc(1, whole) : std::malloc(whole);
  if (block == nullptr) return nullptr;
  const uintptr_t start = reinterpret_cast<uintptr_t>(block) + sizeof(void*);
  auto* pixels = reinterpret_cast<uint8_t*>((start + kRowAlign - 1) / kRowAlign * kRowAlign);
  std::memcpy(pixels - sizeof(void*), &block, sizeof(void*));
  if (!fresh) {
    std::memset(pixels, 0, bytes);
    return pixels;
  }
  // (An emulator may ignore the request; nothing else changes then.)
  constexpr uintptr_t kHugePage = uintptr_t{2} << 20;
  const uintptr_t first = (reinterpret_cast<uintptr_t>(pixels) + kHugePage - 1) & ~(kHugePage - 1);
  const uintptr_t end = (reinterpret_cast<uintptr_t>(pixels) + bytes) & ~(kHugePage - 1);
  if (end > first) (void)madvise(reinterpret_cast<void*>(first), end - first, MADV_HUGEPAGE);
  return pixels;
}

void free_pixels(uint8_t* pixels) {
  void* block;
  std::memcpy(&block, pixels - sizeof(void*), sizeof(void*));
  std::free(block);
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

DDPixelFormat pixel_format_xrgb8888() { return rgb_format(32, 0xFF0000, 0xFF00, 0xFF, 0); }
DDPixelFormat pixel_format_argb8888() { return rgb_format(32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000); }
DDPixelFormat pixel_format_rgb565() { return rgb_format(16, 0xF800, 0x07E0, 0x001F, 0); }
DDPixelFormat pixel_format_xrgb1555() { return rgb_format(16, 0x7C00, 0x03E0, 0x001F, 0); }
DDPixelFormat pixel_format_rgb888() { return rgb_format(24, 0xFF0000, 0xFF00, 0xFF, 0); }

bool valid_pixel_format(const DDPixelFormat& f) {
  const uint32_t bits = f.rgbBitCount;
  if (bits != 8 && bits != 16 && bits != 24 && bits != 32) return false;
  const uint32_t masks[4] = {f.rBitMask, f.gBitMask, f.bBitMask, f.rgbAlphaBitMask};
  const uint32_t inside = bits == 32 ? 0xFFFFFFFFu : (1u << bits) - 1;
  uint32_t seen = 0;
  for (uint32_t m : masks) {
    if (!contiguous_channel(m) || (m & ~inside) != 0 || (m & seen) != 0) return false;
    seen |= m;
  }
  return !(bits == 24 && f.rgbAlphaBitMask != 0);
}

// ---- DirectDraw ---------------------------------------------------------------------------

DirectDraw::DirectDraw(uint32_t videoMemory)
    : vidMemTotal_(videoMemory),
      displayFormat_(pixel_format_xrgb8888()),
      desktopFormat_(pixel_format_xrgb8888()) {}

// The display goes back to the desktop with the last reference of the object that set its mode.
DirectDraw::~DirectDraw() { (void)restoreDisplayMode(); }  // never fails

DirectDraw* DirectDraw::create(uint32_t videoMemory) { return new DirectDraw(videoMemory); }

uint32_t DirectDraw::release() {
  uint32_t left = --refs_;
  if (left == 0) delete this;
  return left;
}

bool DirectDraw::setDisplayFormat(const DDPixelFormat& format) {
  if (!valid_pixel_format(format)) return false;
  displayFormat_ = format;
  return true;
}

HRESULT DirectDraw::createSurface(const DDSurfaceDesc& desc, Surface** out) {
  if (out == nullptr) return DDERR_INVALIDPARAMS;
  *out = nullptr;
  if ((desc.flags & DDSD_CAPS) != 0 && (desc.caps & DDSCAPS_PRIMARYSURFACE) != 0)
    return createPrimary(desc, out);
  return makeSurface(desc, out, false);
}

HRESULT DirectDraw::makeSurface(const DDSurfaceDesc& desc, Surface** out, bool pixelsApart) {
  constexpr uint32_t kSize = DDSD_WIDTH | DDSD_HEIGHT;
  if ((desc.flags & DDSD_CAPS) == 0 || (desc.flags & kSize) != kSize) return DDERR_INVALIDPARAMS;
  const uint32_t place = desc.caps & (DDSCAPS_SYSTEMMEMORY | DDSCAPS_VIDEOMEMORY);
  const uint32_t known = DDSCAPS_OFFSCREENPLAIN | DDSCAPS_SYSTEMMEMORY | DDSCAPS_VIDEOMEMORY |
                         DDSCAPS_LOCALVIDMEM | DDSCAPS_3DDEVICE;
  if ((desc.caps & ~known) != 0) return DDERR_UNSUPPORTED;
  if (place == (DDSCAPS_SYSTEMMEMORY | DDSCAPS_VIDEOMEMORY)) return DDERR_INVALIDCAPS;

  const bool wrap = (desc.flags & DDSD_LPSURFACE) != 0;
  if (wrap && ((desc.flags & (DDSD_PITCH | DDSD_PIXELFORMAT)) != (DDSD_PITCH | DDSD_PIXELFORMAT) ||
               desc.surface == nullptr || place == DDSCAPS_VIDEOMEMORY))
    return DDERR_INVALIDPARAMS;

  // The display format was checked as it was set.
  const bool ownFormat = (desc.flags & DDSD_PIXELFORMAT) != 0;
  const DDPixelFormat format = ownFormat ? desc.pixelFormat : displayFormat_;
  if (ownFormat && !valid_pixel_format(format)) return DDERR_INVALIDPIXELFORMAT;

  // Sizes in 64 bits: nothing below may wrap.
  const int64_t width = desc.width;
  const int64_t height = desc.height;
  const int64_t bpp = format.rgbBitCount / 8;
  if (width <= 0 || height <= 0 || width > INT32_MAX || height > INT32_MAX)
    return DDERR_INVALIDPARAMS;
  const int64_t rowBytes = width * bpp;
  int64_t pitch;
  int64_t span;  // bytes from the first pixel to the end of the last one
  // Each factor is bounded before the product is taken, so that the product cannot wrap
  // either: two sides near 2^31 multiply past 64 bits.
  if (rowBytes > kMaxSurfaceBytes) return wrap ? DDERR_INVALIDPARAMS : DDERR_OUTOFMEMORY;
  if (wrap) {
    pitch = desc.pitch;
    if (pitch < rowBytes) return DDERR_INVALIDPARAMS;
    if (pitch > 0 && height - 1 > kMaxSurfaceBytes / pitch) return DDERR_INVALIDPARAMS;
    span = pitch * (height - 1) + rowBytes;
    const uint64_t start = reinterpret_cast<uintptr_t>(desc.surface);
    if (span > kMaxSurfaceBytes || start + static_cast<uint64_t>(span) - 1 > UINTPTR_MAX)
      return DDERR_INVALIDPARAMS;
  } else {
    pitch = (rowBytes + kPitchAlign - 1) / kPitchAlign * kPitchAlign;
    if (pitch >= kSpreadPitch && pitch % (2 * kRowAlign) == 0) pitch += kRowAlign;
    // Both factors are bounded, so the product fits; no 64-bit division on the way.
    span = pitch * height;
    if (span > kMaxSurfaceBytes) return DDERR_OUTOFMEMORY;
  }

  bool video = false;
  if (!wrap && place != DDSCAPS_SYSTEMMEMORY) {
    video = static_cast<uint64_t>(span) <= vidMemTotal_ - vidMemUsed_;
    if (!video && place == DDSCAPS_VIDEOMEMORY) return DDERR_OUTOFVIDEOMEMORY;
  }

  const size_t bytes = static_cast<size_t>((span + kRowAlign - 1) / kRowAlign * kRowAlign);
  Surface* s;
  if (wrap) {
    s = new Surface();
    s->pixels_ = static_cast<uint8_t*>(desc.surface);
  } else if (bytes < kFreshPagesMin && !pixelsApart) {
    // A sprite's record and its pixels in one block: one allocation to make and free, not two.
    void* block = std::malloc(sizeof(Surface) + kRowAlign + bytes);
    if (block == nullptr) return DDERR_OUTOFMEMORY;
    s = new (block) Surface;  // the members' own initialisers, without zeroing the record first
    const uintptr_t after = reinterpret_cast<uintptr_t>(block) + sizeof(Surface);
    s->pixels_ = reinterpret_cast<uint8_t*>((after + kRowAlign - 1) / kRowAlign * kRowAlign);
    std::memset(s->pixels_, 0, bytes);
    s->inBlock_ = true;
  } else {
    s = new Surface();
    s->pixels_ = allocate_pixels(bytes);
    if (s->pixels_ == nullptr) {
      delete s;
      return DDERR_OUTOFMEMORY;
    }
  }
  if (!wrap) {
    s->ownsPixels_ = true;
    s->untouched_ = true;
  }
  s->owner_ = this;
  addRef();
  s->width_ = static_cast<int32_t>(width);
  s->height_ = static_cast<int32_t>(height);
  s->pitch_ = static_cast<int32_t>(pitch);
  s->bytesPerPixel_ = static_cast<int32_t>(bpp);
  s->format_ = format;
  s->caps_ = (desc.caps & (DDSCAPS_OFFSCREENPLAIN | DDSCAPS_3DDEVICE)) |
             (video ? DDSCAPS_VIDEOMEMORY | DDSCAPS_LOCALVIDMEM : DDSCAPS_SYSTEMMEMORY);
  if (video) {
    s->videoBytes_ = static_cast<uint32_t>(span);
    vidMemUsed_ += s->videoBytes_;
  }
  *out = s;
  return DD_OK;
}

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

}  // namespace os
