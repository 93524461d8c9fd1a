// JPEG through libjpeg-turbo, with the fast integer inverse DCT and plain (not smoothed)
// upsampling: the pixels that games' colour keys and collisions were made against.
#include <algorithm>
#include <csetjmp>
#include <cstdio>
// clang-format off
#include <jpeglib.h>
#include <jerror.h>
// clang-format on

#include "os/image/image_readers.h"

namespace os::images {
namespace {

struct Failure {
  jpeg_error_mgr manager;
  jmp_buf jump;
};

void stop(j_common_ptr c) { longjmp(reinterpret_cast<Failure*>(c->err)->jump, 1); }

// A file that runs out is no picture: libjpeg would make up the rest.
void message(j_common_ptr c, int level) {
  if (level < 0 && c->err->msg_code == JWRN_JPEG_EOF) stop(c);
}

// libjpeg leaves these by longjmp: no object with a destructor lives in them.
bool read_header(jpeg_decompress_struct& cinfo, Failure& failure, Bytes file) {
  if (setjmp(failure.jump) != 0) return false;
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, file.data, static_cast<unsigned long>(file.size));
  jpeg_read_header(&cinfo, TRUE);
  cinfo.dct_method = JDCT_IFAST;
  cinfo.do_fancy_upsampling = FALSE;
  if (cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK)
    cinfo.out_color_space = JCS_CMYK;
  else if (cinfo.jpeg_color_space == JCS_GRAYSCALE)
    cinfo.out_color_space = JCS_GRAYSCALE;
  else
    cinfo.out_color_space = JCS_EXT_BGRX;
  return true;
}

// Where libjpeg writes our layout, it writes straight into the picture, a few rows a call: it
// makes two rows at once from halved colour (plainly upsampled), and asked for one at a time it
// would copy every other row. It sets each fourth byte to 0xFF, which gives way to `fourth` while
// the rows are at hand.
constexpr JDIMENSION kRowsAtOnce = 4;

bool read_rows(jpeg_decompress_struct& cinfo, Failure& failure, Picture& picture) {
  if (setjmp(failure.jump) != 0) return false;
  jpeg_start_decompress(&cinfo);
  const JDIMENSION w = cinfo.output_width;
  if (w != static_cast<JDIMENSION>(picture.width) ||
      cinfo.output_height != static_cast<JDIMENSION>(picture.height))
    return false;
  const int32_t fourth = picture.target->fourth;
  if (cinfo.out_color_space == JCS_EXT_BGRX) {
    JSAMPROW rows[kRowsAtOnce];
    while (cinfo.output_scanline < cinfo.output_height) {
      const auto first = static_cast<int32_t>(cinfo.output_scanline);
      const JDIMENSION count = std::min(kRowsAtOnce, cinfo.output_height - cinfo.output_scanline);
      for (JDIMENSION i = 0; i < count; ++i)
        rows[i] = reinterpret_cast<JSAMPROW>(picture.row(first + static_cast<int32_t>(i)));
      const JDIMENSION read = jpeg_read_scanlines(&cinfo, rows, count);
      if (fourth >= 0 && fourth != 0xFF)
        for (JDIMENSION i = 0; i < read; ++i)
          settle_row(picture.row(first + static_cast<int32_t>(i)), picture.width, fourth);
    }
    jpeg_finish_decompress(&cinfo);
    return true;
  }
  const uint32_t high = opaque_top(fourth);
  const auto colour = [high](uint32_t r, uint32_t g, uint32_t b) {
    return high | r << 16 | g << 8 | b;
  };
  JSAMPARRAY line = (*cinfo.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&cinfo), JPOOL_IMAGE,
                                               w * cinfo.output_components, 1);
  while (cinfo.output_scanline < cinfo.output_height) {
    uint32_t* out = picture.row(static_cast<int32_t>(cinfo.output_scanline));
    jpeg_read_scanlines(&cinfo, line, 1);
    const JSAMPLE* in = line[0];
    if (cinfo.out_color_space == JCS_GRAYSCALE) {
      for (JDIMENSION x = 0; x < w; ++x) out[x] = colour(in[x], in[x], in[x]);
    } else {
      // Adobe's inverted CMYK, each ink scaled by the black.
      for (JDIMENSION x = 0; x < w; ++x, in += 4) {
        const uint32_t k = in[3];
        out[x] = colour(k * in[0] / 255, k * in[1] / 255, k * in[2] / 255);
      }
    }
  }
  jpeg_finish_decompress(&cinfo);
  return true;
}

}  // namespace

bool is_jpeg(Bytes file) {
  return file.has(0, 3) && file.data[0] == 0xFF && file.data[1] == 0xD8 && file.data[2] == 0xFF;
}

bool read_jpeg(Bytes file, Picture& picture, int64_t maxPixels) {
  jpeg_decompress_struct cinfo{};
  Failure failure{};
  struct Release {
    jpeg_decompress_struct& cinfo;
    ~Release() { jpeg_destroy_decompress(&cinfo); }
  } release{cinfo};
  cinfo.err = jpeg_std_error(&failure.manager);
  failure.manager.error_exit = stop;
  failure.manager.emit_message = message;
  if (!read_header(cinfo, failure, file)) return false;
  if (!make_picture(picture, cinfo.image_width, cinfo.image_height, maxPixels)) return false;
  picture.settled = true;
  return read_rows(cinfo, failure, picture);
}

}  // namespace os::images
