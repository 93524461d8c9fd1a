// PNG through libpng: every bit depth and colour type, interlaced or not, widened or narrowed
// to 8 bits a channel (16-bit samples keep their high byte).
#include <png.h>

#include <bit>
#include <cstring>
#include <vector>

#include "os/image/image_readers.h"

namespace os::images {
namespace {

struct Source {
  Bytes file;
  size_t at = 0;
};

void read_source(png_structp png, png_bytep out, size_t count) {
  auto* s = static_cast<Source*>(png_get_io_ptr(png));
  if (!s->file.has(s->at, count)) png_error(png, "the file ends early");
  std::memcpy(out, s->file.data + s->at, count);
  s->at += count;
}

void ignore_warning(png_structp, png_const_charp) {}
void stop(png_structp png, png_const_charp) { png_longjmp(png, 1); }

// How the rows come out of libpng: 8-bit RGB or RGBA rows as the file holds them, which
// pack_row puts into our layout in one pass (libpng's own swap of red and blue and its filler
// take a pass each, and some three times the instructions); every other kind through libpng's
// transforms.
enum class Rows { kRgb, kRgba, kTransformed };

// libpng leaves these by longjmp: no object with a destructor lives in them.
// `filler` is the fourth byte of a transformed picture without alpha.
bool read_header(png_structp png, png_infop info, Source& source, png_byte filler,
                 png_uint_32& width, png_uint_32& height, Rows& rows) {
  if (setjmp(png_jmpbuf(png)) != 0) return false;
  png_set_read_fn(png, &source, read_source);
  // The chunks beside the picture are skipped unread, not kept: libpng would allocate what a text
  // chunk claims (a gigabyte in a file of a few bytes) before it reads a byte of it.
  static const png_byte kSkipped[] =
      "bKGD\0cHRM\0eXIf\0gAMA\0hIST\0iCCP\0iTXt\0oFFs\0pCAL\0pHYs\0sBIT\0sCAL\0sPLT\0sRGB\0"
      "tEXt\0tIME\0tRNS\0zTXt";
  png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, nullptr, 0);
  png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, kSkipped,
                              static_cast<int>(sizeof kSkipped / 5));
  png_read_info(png, info);
  width = png_get_image_width(png, info);
  height = png_get_image_height(png, info);
  const int type = png_get_color_type(png, info);
  rows = Rows::kTransformed;
  if (png_get_bit_depth(png, info) == 8 &&
      png_get_interlace_type(png, info) == PNG_INTERLACE_NONE &&
      png_get_valid(png, info, PNG_INFO_tRNS) == 0) {
    if (type == PNG_COLOR_TYPE_RGB) rows = Rows::kRgb;
    if (type == PNG_COLOR_TYPE_RGB_ALPHA) rows = Rows::kRgba;
  }
  if (rows == Rows::kTransformed) {
    png_set_palette_to_rgb(png);
    png_set_expand_gray_1_2_4_to_8(png);
    png_set_strip_16(png);
    png_set_gray_to_rgb(png);
    png_set_bgr(png);
    png_set_filler(png, filler, PNG_FILLER_AFTER);
    png_set_interlace_handling(png);
  }
  png_read_update_info(png, info);
  return png_get_rowbytes(png, info) == size_t{width} * (rows == Rows::kRgb ? 3 : 4);
}

// One row of 8-bit RGB (or RGBA) samples as our pixels, whose fourth byte is `high`'s top byte
// (or the alpha, where `keepAlpha`). Each pixel's samples are loaded as one word: `in` has a byte
// to spare after an RGB row.
void pack_row(const png_byte* in, uint32_t* out, int32_t width, bool rgba, uint32_t high,
              bool keepAlpha) {
  if (!rgba) {
    for (int32_t x = 0; x < width; ++x, in += 3) {
      uint32_t v;  // bytes R G B (the next R)
      std::memcpy(&v, in, 4);
      out[x] = high | __builtin_bswap32(v) >> 8;
    }
    return;
  }
  const uint32_t kept = keepAlpha ? 0xFFFFFFFFu : 0x00FFFFFFu;
  for (int32_t x = 0; x < width; ++x, in += 4) {
    uint32_t v;  // bytes R G B A
    std::memcpy(&v, in, 4);
    const uint32_t argb = std::rotr(__builtin_bswap32(v), 8);
    out[x] = (argb & kept) | (high & ~kept);
  }
}

// With a `fourth` other than -1 the alpha gives way to it, each row as soon as it is read; the
// rows of an interlaced picture are whole only after its last pass. `line` holds a row as libpng
// gives it, for pack_row.
bool read_rows(png_structp png, png_infop info, const Picture& picture, png_bytepp rows, Rows kind,
               png_bytep line, int32_t fourth) {
  if (setjmp(png_jmpbuf(png)) != 0) return false;
  if (kind != Rows::kTransformed) {
    const uint32_t high = opaque_top(fourth);
    for (int32_t y = 0; y < picture.height; ++y) {
      png_read_row(png, line, nullptr);
      pack_row(line, picture.row(y), picture.width, kind == Rows::kRgba, high, fourth < 0);
    }
  } else if (fourth < 0) {
    png_read_image(png, rows);
  } else if (png_get_interlace_type(png, info) == PNG_INTERLACE_NONE) {
    for (int32_t y = 0; y < picture.height; ++y) {
      png_read_row(png, rows[y], nullptr);
      settle_row(picture.row(y), picture.width, fourth);
    }
  } else {
    png_read_image(png, rows);
    for (int32_t y = 0; y < picture.height; ++y) settle_row(picture.row(y), picture.width, fourth);
  }
  png_read_end(png, info);
  return true;
}

}  // namespace

bool is_png(Bytes file) {
  return file.has(0, 8) && std::memcmp(file.data, "\x89PNG\r\n\x1A\n", 8) == 0;
}

bool read_png(Bytes file, Picture& picture, int64_t maxPixels) {
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, stop, ignore_warning);
  if (png == nullptr) return false;
  png_infop info = png_create_info_struct(png);
  struct Release {
    png_structp& png;
    png_infop& info;
    ~Release() { png_destroy_read_struct(&png, &info, nullptr); }
  } release{png, info};
  if (info == nullptr) return false;
  Source source{file};
  png_uint_32 width = 0, height = 0;
  Rows kind = Rows::kTransformed;
  const int32_t fourth = picture.target->fourth;
  if (!read_header(png, info, source, fourth < 0 ? 0xFF : static_cast<png_byte>(fourth), width,
                   height, kind))
    return false;
  if (!make_picture(picture, width, height, maxPixels)) return false;
  std::vector<png_bytep> rows;
  std::vector<png_byte> line;
  if (kind == Rows::kTransformed) {
    if (!make_buffer(rows, height)) return false;
    for (png_uint_32 y = 0; y < height; ++y)
      rows[y] = reinterpret_cast<png_bytep>(picture.row(static_cast<int32_t>(y)));
  } else if (!make_buffer(line, png_get_rowbytes(png, info) + 1)) {
    return false;
  }
  // Without alpha, every fourth byte that libpng transforms is the filler already.
  const bool alpha = (png_get_color_type(png, info) & PNG_COLOR_MASK_ALPHA) != 0;
  picture.settled = true;
  return read_rows(png, info, picture, rows.data(), kind, line.data(),
                   alpha || kind != Rows::kTransformed ? fourth : -1);
}

}  // namespace os::images
