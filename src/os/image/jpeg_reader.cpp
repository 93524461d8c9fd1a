// JPEG through libjpeg-turbo, with the fast integer inverse DCT and plain (not smoothed)
// upsampling: the pixels that games' colour keys and collisions were made against.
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

bool read_rows(jpeg_decompress_struct& cinfo, Failure& failure, Picture& picture) {
  if (setjmp(failure.jump) != 0) return false;
  jpeg_start_decompress(&cinfo);
  const JDIMENSION w = cinfo.output_width;
  if (w != static_cast<JDIMENSION>(picture.width) ||
      cinfo.output_height != static_cast<JDIMENSION>(picture.height))
    return false;
  const bool direct = cinfo.out_color_space == JCS_EXT_BGRX;
  JSAMPARRAY line = direct
                        ? nullptr
                        : (*cinfo.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&cinfo),
                                                     JPOOL_IMAGE, w * cinfo.output_components, 1);
  while (cinfo.output_scanline < cinfo.output_height) {
    uint32_t* out = picture.row(static_cast<int32_t>(cinfo.output_scanline));
    if (direct) {
      JSAMPROW row = reinterpret_cast<JSAMPROW>(out);
      jpeg_read_scanlines(&cinfo, &row, 1);
      continue;
    }
    jpeg_read_scanlines(&cinfo, line, 1);
    const JSAMPLE* in = line[0];
    if (cinfo.out_color_space == JCS_GRAYSCALE) {
      for (JDIMENSION x = 0; x < w; ++x) out[x] = rgb(in[x], in[x], in[x]);
    } else {
      // Adobe's inverted CMYK, each ink scaled by the black.
      for (JDIMENSION x = 0; x < w; ++x, in += 4) {
        const uint32_t k = in[3];
        out[x] = rgb(k * in[0] / 255, k * in[1] / 255, k * in[2] / 255);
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
  return read_rows(cinfo, failure, picture);
}

}  // namespace os::images
