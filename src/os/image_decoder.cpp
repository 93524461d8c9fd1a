#include "os/image_decoder.h"

#include <FreeImage.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "os/path_resolver.h"
#include "os/regular_file.h"

namespace os {
namespace {

// The open file that the decoder reads, and whether it asked for bytes the file does not have.
struct Source {
  FILE* file = nullptr;
  int64_t size = 0;
  bool ranOut = false;
  bool watching = false;  // only the load itself counts; format probes may read past the end
  std::string copy;       // the bytes `file` reads when it is a stream over memory

  ~Source() {
    if (file != nullptr) std::fclose(file);
  }
};

// A reader has run out of file when it reads at the end, or gets only part of a record (items
// larger than a byte). Byte reads that start inside the file may come back short: decoders
// fill whole buffers and stop at the last byte they need.
unsigned DLL_CALLCONV read_source(void* buffer, unsigned size, unsigned count, fi_handle handle) {
  auto* s = static_cast<Source*>(handle);
  const int64_t at = ftello(s->file);
  const size_t got = std::fread(buffer, size, count, s->file);
  if (s->watching && size != 0 && count != 0 && (at >= s->size || (size > 1 && got < count)))
    s->ranOut = true;
  return static_cast<unsigned>(got);
}

int DLL_CALLCONV seek_source(fi_handle handle, long offset, int origin) {
  return fseeko(static_cast<Source*>(handle)->file, offset, origin);
}

long DLL_CALLCONV tell_source(fi_handle handle) {
  return static_cast<long>(ftello(static_cast<Source*>(handle)->file));
}

uint32_t big_endian32(const unsigned char* p) {
  return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
}

// FreeImage's IFF reader trusts the file:
// - it walks the chunks by their stated lengths, padded to even, until it meets the BODY and
//   never stops at the end of the file: a chunk that claims more than the file holds, or a last
//   odd chunk without its pad byte and no BODY, makes it loop for ever;
// - it allocates the whole bitmap that the BMHD states before it decodes the BODY, and then
//   reads byte by byte past the end of a BODY that holds less (minutes for a few bytes that
//   claim a big image); an image of no bit planes it "loads" at any size without reading;
// - in a chunky (PBM) image, a run that crosses the end of a row is written past the row.
// So the chunks up to the BODY must lie inside the FORM and the file, a BMHD must come first,
// and the BODY must hold the planes' rows that it states (runs of a PBM row ending with it).
// The rows are the reader's: any odd masking value adds a mask plane, and a chunky image of
// more than 8 planes is read as 3 bytes a pixel.
bool iff_chunks_fit(Source& s) {
  unsigned char header[12];
  if (fseeko(s.file, 0, SEEK_SET) != 0 || std::fread(header, 1, 12, s.file) != 12) return false;
  const int64_t formEnd = 8 + int64_t{big_endian32(header + 4)};
  if (formEnd > s.size || formEnd < 12) return false;
  const bool chunky = std::memcmp(header + 8, "PBM ", 4) == 0;
  int64_t rowBytes = 0, rows = 0, compression = 0;
  for (int64_t at = 12; at + 8 <= formEnd;) {
    unsigned char chunk[8];
    if (fseeko(s.file, at, SEEK_SET) != 0 || std::fread(chunk, 1, 8, s.file) != 8) return false;
    const int64_t length = big_endian32(chunk + 4);
    if (at + 8 + length > formEnd) return false;
    if (std::memcmp(chunk, "BMHD", 4) == 0) {
      unsigned char h[11];
      if (length < 20 || std::fread(h, 1, sizeof h, s.file) != sizeof h) return false;
      const int64_t width = int64_t{h[0]} << 8 | h[1];
      const int64_t planes = h[8] + (h[9] & 1);  // a mask is one plane more
      rows = int64_t{h[2]} << 8 | h[3];
      compression = h[10];
      const int64_t pixelBytes = planes > 8 ? 3 : 1;
      rowBytes = chunky ? (width * pixelBytes + 1) / 2 * 2 : (width + 15) / 16 * 2 * planes;
    } else if (std::memcmp(chunk, "BODY", 4) == 0) {
      if (rowBytes <= 0 || rows <= 0) return false;
      if (compression == 0) return length >= rows * rowBytes;
      // ByteRun1: a count n below 128 copies n + 1 bytes, above 128 repeats one byte 257 - n
      // times, 128 does nothing.
      const int64_t needed = rows * rowBytes;
      int64_t decoded = 0, left = length;
      while (decoded < needed && left > 0) {
        const int n = std::fgetc(s.file);
        if (n == EOF) return false;
        --left;
        const int64_t count = n < 128 ? n + 1 : n > 128 ? 257 - n : 0;
        if (chunky && decoded / rowBytes != (decoded + count - 1) / rowBytes && count > 0)
          return false;
        const int64_t stored = n < 128 ? count : n > 128 ? 1 : 0;
        if (stored > left || fseeko(s.file, stored, SEEK_CUR) != 0) return false;
        left -= stored;
        decoded += count;
      }
      return decoded >= needed && fseeko(s.file, 0, SEEK_SET) == 0;
    }
    at += 8 + length + (length & 1);
  }
  return false;
}

// FreeImage's PCX reader decodes from one buffer fill and never notices that the file ended
// inside the pixel data, nor that a 256-colour palette was cut off (it then takes the header's
// 16 colours); for 4 planes of 1 bit and 3 planes of 8 bits it reads each plane's row as wide
// as the image, past the line it decoded when the header's bytes per plane row are fewer. The
// planes' rows must hold the image's width, the run-length data must cover every row and plane
// of the image, and an 8-bit image must end in its palette.
bool pcx_data_fits(Source& s) {
  unsigned char header[128];
  if (fseeko(s.file, 0, SEEK_SET) != 0 || std::fread(header, 1, 128, s.file) != 128) return false;
  const auto word = [&](int at) { return int64_t{header[at]} | int64_t{header[at + 1]} << 8; };
  const int64_t width = word(8) - word(4) + 1, rows = word(10) - word(6) + 1;
  const int64_t planes = header[65], bits = header[3], planeRow = word(66);
  const int64_t needed = rows * planes * planeRow;
  if (rows <= 0 || needed <= 0 || planeRow * 8 < width * bits) return false;
  int64_t dataEnd = 128 + needed;
  if (header[2] != 0) {
    // As the reader decodes: line by line, dropping what is left of a run at the end of a line,
    // a run count of 0 meaning 256.
    for (int64_t row = 0; row < rows; ++row)
      for (int64_t left = planes * planeRow; left > 0;) {
        const int c = std::fgetc(s.file);
        if (c == EOF) return false;
        if ((c & 0xC0) != 0xC0) {
          --left;
          continue;
        }
        if (std::fgetc(s.file) == EOF) return false;
        left -= std::min<int64_t>(left, (c & 0x3F) == 0 ? 256 : c & 0x3F);
      }
    dataEnd = ftello(s.file);
  }
  if (dataEnd > s.size) return false;
  if (bits == 8 && planes == 1) {
    const int64_t palette = s.size - 769;
    if (palette < dataEnd || fseeko(s.file, palette, SEEK_SET) != 0 || std::fgetc(s.file) != 0x0C)
      return false;
  }
  return fseeko(s.file, 0, SEEK_SET) == 0;
}

uint32_t little_endian32(const unsigned char* p) {
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

// A TGA file that ends in the version 2 footer may point to an extension area, and that to a
// postage stamp: a small copy of the image, width and height bytes and then pixels of the image's
// depth, which FreeImage's reader copies without asking how many bytes the stamp has. The
// extension area must lie inside the file, and a stamp inside the part before the footer.
bool tga_stamp_fits(Source& s, int depth) {
  constexpr char kSignature[] = "TRUEVISION-XFILE.";  // with its NUL: the last 18 bytes
  constexpr int64_t kSigned = sizeof kSignature, kFooter = 8 + kSigned;
  constexpr int64_t kExtension = 495, kStampOffsetAt = 486;
  unsigned char signature[kSigned], extension[4], stampOffset[4], stampSize[2];
  if (s.size <= kSigned) return true;
  if (fseeko(s.file, s.size - kSigned, SEEK_SET) != 0 ||
      std::fread(signature, 1, kSigned, s.file) != kSigned)
    return false;
  if (std::memcmp(signature, kSignature, kSigned) != 0) return true;
  const int64_t footerAt = s.size - kFooter;
  if (footerAt < 0 || fseeko(s.file, footerAt, SEEK_SET) != 0 ||
      std::fread(extension, 1, 4, s.file) != 4)
    return false;
  const int64_t extensionAt = little_endian32(extension);
  if (extensionAt == 0) return true;
  if (extensionAt + kExtension > s.size ||
      fseeko(s.file, extensionAt + kStampOffsetAt, SEEK_SET) != 0 ||
      std::fread(stampOffset, 1, 4, s.file) != 4)
    return false;
  const int64_t stamp = little_endian32(stampOffset);
  if (stamp == 0 || stamp >= footerAt) return true;  // the reader looks for no stamp there
  if (fseeko(s.file, stamp, SEEK_SET) != 0 || std::fread(stampSize, 1, 2, s.file) != 2) return false;
  const int64_t rowBytes = depth * int64_t{stampSize[0]} / 8;
  return 2 + stampSize[1] * rowBytes <= footerAt - stamp;
}

// FreeImage's TGA reader trusts the header: a colour map that runs past its 256 entries, pixel
// data or run-length packets that end early or overrun the image make it write out of bounds,
// abort or loop. The header must describe an image it reads (colour-mapped with 8-bit indices,
// true colour of 15 to 32 bits, 8-bit grey), the colour map must fit the palette and the file,
// and the pixels (after the run-length packets, which must cover the image exactly) must lie
// inside the file. The checks start where the reader starts on the pixels: it takes entries x
// bits / 8 bytes of an 8-bit image's colour map and never skips the map of a 24- or 32-bit one.
// Run-length data it reads through a cache of (bytes from there to the end) / rows bytes, from
// which it takes whole pixels: a cache smaller than a pixel is read past its end.
bool tga_data_fits(Source& s) {
  unsigned char h[18];
  if (fseeko(s.file, 0, SEEK_SET) != 0 || std::fread(h, 1, 18, s.file) != 18) return false;
  const auto word = [&](int at) { return int64_t{h[at]} | int64_t{h[at + 1]} << 8; };
  const int mapType = h[1], type = h[2] & 7, depth = h[16];
  const bool rle = (h[2] & 8) != 0;
  const int64_t mapFirst = word(3), mapLength = word(5), mapEntry = h[7];
  const int64_t width = word(12), height = word(14);
  if (mapType > 1 || (h[2] & ~0x0B) != 0 || type < 1 || type > 3 || width == 0 || height == 0)
    return false;
  const bool validEntry = mapEntry == 15 || mapEntry == 16 || mapEntry == 24 || mapEntry == 32;
  if (mapType == 1 && mapLength > 0 && !validEntry) return false;
  if (type == 1 && (mapType != 1 || depth != 8 || mapLength == 0 || mapFirst + mapLength > 256))
    return false;
  if (type == 2 && depth != 15 && depth != 16 && depth != 24 && depth != 32) return false;
  if (type == 3 && depth != 8) return false;
  if (!tga_stamp_fits(s, depth)) return false;
  const int64_t pixelBytes = (depth + 7) / 8;
  const int64_t mapBytes = mapType == 0 ? 0
                           : depth == 8 ? mapLength * mapEntry / 8
                           : depth <= 16 ? mapLength * ((mapEntry + 7) / 8)
                                         : 0;
  const int64_t dataStart = 18 + h[0] + mapBytes;
  const int64_t pixels = width * height;
  if (!rle) return dataStart + pixels * pixelBytes <= s.size && fseeko(s.file, 0, SEEK_SET) == 0;
  if (dataStart > s.size || (s.size - dataStart) / height < pixelBytes ||
      fseeko(s.file, dataStart, SEEK_SET) != 0)
    return false;
  int64_t at = dataStart, decoded = 0;
  while (decoded < pixels) {
    const int packet = std::fgetc(s.file);
    if (packet == EOF) return false;
    const int64_t count = (packet & 0x7F) + 1;
    at += 1 + ((packet & 0x80) != 0 ? pixelBytes : count * pixelBytes);
    decoded += count;
    if (at > s.size || fseeko(s.file, at, SEEK_SET) != 0) return false;
  }
  return decoded == pixels && fseeko(s.file, 0, SEEK_SET) == 0;
}

// FreeImage's BMP reader allocates the whole bitmap that the header states before it reads a
// row, so a few bytes that claim millions of rows cost hundreds of megabytes and seconds of
// reading past the end. Uncompressed pixel rows must lie inside the file; the reader decodes
// run lengths only for 4 and 8 bits and reads the rows of deeper images as they stand, whatever
// compression the header names.
bool bmp_data_fits(Source& s) {
  unsigned char h[34];
  if (fseeko(s.file, 0, SEEK_SET) != 0 || std::fread(h, 1, sizeof h, s.file) != sizeof h)
    return false;
  const auto u16 = [&](int at) { return int64_t{h[at]} | int64_t{h[at + 1]} << 8; };
  const auto u32 = [&](int at) { return u16(at) | u16(at + 2) << 16; };
  const int64_t dataStart = u32(10), headerSize = u32(14);
  int64_t width, height, bits, compression = 0;
  if (headerSize == 12) {  // the OS/2 header: 16-bit sizes
    width = u16(18);
    height = u16(20);
    bits = u16(24);
  } else {
    width = static_cast<int32_t>(u32(18));
    height = static_cast<int32_t>(u32(22));
    bits = u16(28);
    compression = u32(30);
  }
  if (width <= 0 || height == 0 || bits == 0) return false;
  const bool packed = bits > 8 || (compression != 1 && compression != 2);  // not RLE8 or RLE4
  const int64_t rowBytes = (width * bits + 31) / 32 * 4;
  if (packed && dataStart + rowBytes * (height < 0 ? -height : height) > s.size) return false;
  return fseeko(s.file, 0, SEEK_SET) == 0;
}

// libpng allocates and clears a buffer of the length that a text chunk states before it reads
// the chunk: a few bytes that claim a gigabyte cost seconds. Every chunk up to IEND must lie
// inside the file.
bool png_chunks_fit(Source& s) {
  for (int64_t at = 8; at + 8 <= s.size;) {
    unsigned char chunk[8];
    if (fseeko(s.file, at, SEEK_SET) != 0 || std::fread(chunk, 1, 8, s.file) != 8) return false;
    at += 12 + int64_t{big_endian32(chunk)};
    if (at > s.size) return false;
    if (std::memcmp(chunk + 4, "IEND", 4) == 0) break;
  }
  return fseeko(s.file, 0, SEEK_SET) == 0;
}

// FreeImage's JPEG reader parses the metadata segments itself and trusts them: an Exif
// directory whose entry count runs past its segment makes it read up to 786 kB past the marker
// (and fault), and Exif and JFXX thumbnails are decoded in turn by the same reader. Nothing here
// uses a JPEG's metadata, so the reader is shown a copy of the file without the segments it
// parses: APP1 (Exif, XMP), APP13 (IPTC), comments, and APP0 other than JFIF. Markers are found
// as the decoder finds them: outside a segment, an FF (with any fill FFs after it) followed by a
// code other than 0 (a stuffed data byte) and the restart markers. A segment that is shorter
// than its own length field or runs past the end of the file is refused, and so is a file
// without the end-of-image marker: the decoder would run out of it, after decoding every block
// of a picture that a few hundred bytes may claim to be megapixels large.
bool jpeg_without_metadata(Source& s) try {
  std::string in(static_cast<size_t>(s.size), '\0');
  if (static_cast<int64_t>(in.size()) != s.size || fseeko(s.file, 0, SEEK_SET) != 0 ||
      std::fread(in.data(), 1, in.size(), s.file) != in.size())
    return false;
  const auto byte = [&](size_t at) { return static_cast<unsigned char>(in[at]); };
  if (in.size() < 2 || byte(0) != 0xFF || byte(1) != 0xD8) return fseeko(s.file, 0, SEEK_SET) == 0;
  std::string out;
  size_t data = 0;  // the first byte not yet copied
  bool ends = false;
  for (size_t at = 2; at < in.size();) {
    if (byte(at) != 0xFF) {
      ++at;
      continue;
    }
    size_t code = at;
    while (code < in.size() && byte(code) == 0xFF) ++code;
    if (code == in.size()) break;
    const unsigned c = byte(code);
    if (c == 0x00 || (c >= 0xD0 && c <= 0xD7) || c == 0xD8 || c == 0x01) {  // no length
      at = code + 1;
      continue;
    }
    ends = c == 0xD9;  // the end of the image: the decoder reads no further
    if (ends) break;
    if (code + 2 >= in.size()) return false;
    const size_t end = code + 1 + (size_t{byte(code + 1)} << 8 | byte(code + 2));
    if (end < code + 3 || end > in.size()) return false;
    const bool jfif = end - code >= 8 && in.compare(code + 3, 5, std::string("JFIF\0", 5)) == 0;
    if (c == 0xE1 || c == 0xED || c == 0xFE || (c == 0xE0 && !jfif)) {
      out.append(in, data, at - data);
      data = end;
    }
    at = end;
  }
  if (!ends) return false;
  out.append(in, data, std::string::npos);
  std::fclose(s.file);
  s.copy = std::move(out);
  s.size = static_cast<int64_t>(s.copy.size());
  s.file = fmemopen(s.copy.data(), s.copy.size(), "rb");
  return s.file != nullptr;
} catch (const std::bad_alloc&) {  // a file larger than the memory left
  return false;
}

// The readers that the loader offers: the formats programs load. FreeImage's other readers hang,
// abort or fault on damaged files (PSD, EXR, WBMP, DDS, ICO, PICT and more) and stay unused.
void enable_only_the_loaded_formats() {
  static const bool done = [] {
    for (int f = 0; f < FreeImage_GetFIFCount(); ++f) {
      const auto format = static_cast<FREE_IMAGE_FORMAT>(f);
      const bool kept = format == FIF_BMP || format == FIF_JPEG || format == FIF_PNG ||
                        format == FIF_TARGA || format == FIF_PCX || format == FIF_IFF;
      FreeImage_SetPluginEnabled(format, kept ? TRUE : FALSE);
    }
    return true;
  }();
  (void)done;
}

// By content; else, for a name with a ".", by the extension of the text after its first ".".
FREE_IMAGE_FORMAT detect_format(Source& s, FreeImageIO& io, const std::string& path) {
  FREE_IMAGE_FORMAT format = FreeImage_GetFileTypeFromHandle(&io, &s, 0);
  if (format == FIF_UNKNOWN) {
    const size_t dot = path.find('.');
    if (dot == std::string::npos) return FIF_UNKNOWN;
    format = FreeImage_GetFIFFromFilename(path.c_str() + dot + 1);
  }
  return format;
}

}  // namespace

DecodedImage::DecodedImage(void* bitmap) : bitmap_(bitmap) {
  auto* b = static_cast<FIBITMAP*>(bitmap);
  width_ = static_cast<int32_t>(FreeImage_GetWidth(b));
  height_ = static_cast<int32_t>(FreeImage_GetHeight(b));
  pitch_ = static_cast<int32_t>(FreeImage_GetPitch(b));
  bits_ = FreeImage_GetBits(b);
}

DecodedImage::~DecodedImage() { FreeImage_Unload(static_cast<FIBITMAP*>(bitmap_)); }

std::unique_ptr<DecodedImage> DecodedImage::load(std::string_view name, int64_t maxPixels) {
  // The library counts its initialisations and registers its readers once.
  FreeImage_Initialise(FALSE);
  enable_only_the_loaded_formats();
  const std::string path = resolve_path(name);
  if (path.empty()) return nullptr;
  Source source;
  // Not waiting on a FIFO without a writer, nor reading a device that never ends.
  source.file = open_regular_file(path).release();
  if (source.file == nullptr) return nullptr;
  struct stat st;
  if (fstat(fileno(source.file), &st) != 0) return nullptr;
  source.size = st.st_size;

  FreeImageIO io{read_source, nullptr, seek_source, tell_source};
  const FREE_IMAGE_FORMAT format = detect_format(source, io, path);
  if (format == FIF_UNKNOWN || !FreeImage_FIFSupportsReading(format)) return nullptr;
  if (format == FIF_IFF && !iff_chunks_fit(source)) return nullptr;
  if (format == FIF_PCX && !pcx_data_fits(source)) return nullptr;
  if (format == FIF_TARGA && !tga_data_fits(source)) return nullptr;
  if (format == FIF_BMP && !bmp_data_fits(source)) return nullptr;
  if (format == FIF_JPEG && !jpeg_without_metadata(source)) return nullptr;
  if (format == FIF_PNG && !png_chunks_fit(source)) return nullptr;
  if (fseeko(source.file, 0, SEEK_SET) != 0) return nullptr;
  // A bitmap beyond the limit (by default one whose 32-bit form is larger than a surface may be,
  // which never loads) is refused from its header, before the reader allocates and clears it: a
  // run-length BMP, a PNG or a JPEG of a few bytes may claim gigabytes.
  if (FreeImage_FIFSupportsNoPixels(format)) {
    FIBITMAP* header = FreeImage_LoadFromHandle(format, &io, &source, FIF_LOAD_NOPIXELS);
    const int64_t pixels =
        header == nullptr ? 0 : int64_t{FreeImage_GetWidth(header)} * FreeImage_GetHeight(header);
    FreeImage_Unload(header);
    if (pixels > maxPixels || fseeko(source.file, 0, SEEK_SET) != 0) return nullptr;
  }

  source.watching = true;
  FIBITMAP* loaded = FreeImage_LoadFromHandle(format, &io, &source, 0);
  if (loaded == nullptr) return nullptr;
  if (source.ranOut) {
    FreeImage_Unload(loaded);
    return nullptr;
  }
  // A null conversion is a bitmap that has no 32-bit form; a 32-bit bitmap comes back as a copy.
  FIBITMAP* converted = FreeImage_ConvertTo32Bits(loaded);
  FreeImage_Unload(loaded);
  if (converted == nullptr) return nullptr;
  if (FreeImage_GetImageType(converted) != FIT_BITMAP || FreeImage_GetBPP(converted) != 32 ||
      FreeImage_GetBits(converted) == nullptr) {
    FreeImage_Unload(converted);
    return nullptr;
  }
  return std::unique_ptr<DecodedImage>(new DecodedImage(converted));
}

}  // namespace os
