/*
 * Decodes an image file into 32-bit pixels in room that a caller's target places.
 * decode_image_file resolves the name, reads the whole regular file into memory, and picks a
 * reader by signature and then by extension; the reader sizes the picture once through
 * make_picture, which calls the target's place callback. Afterwards, unless the reader has already
 * done so, each pixel gets the fourth byte the target asks for. DecodedImage is one such target:
 * its place allocates the pixels itself and returns the last row with a negative stride, so its
 * memory holds the bottom row first.
 */
#include "os/image/image_decoder.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "os/image/image_readers.h"
#include "os/decoders/decoder_host.h"
#include "os/files/regular_file.h"

namespace os {
namespace images {

bool make_picture(Picture& picture, int64_t width, int64_t height, int64_t maxPixels) {
  // width > maxPixels / height tests width * height > maxPixels without overflow: with a limit of
  // 10 and height 3, widths up to 3 pass.
  if (width <= 0 || height <= 0 || width > maxPixels / height) return false;
  const ImageTarget& target = *picture.target;
  ptrdiff_t stride = 0;
  uint32_t* top = target.place(target.context, static_cast<int32_t>(width),
                               static_cast<int32_t>(height), &stride);
  if (top == nullptr) return false;
  picture.width = static_cast<int32_t>(width);
  picture.height = static_cast<int32_t>(height);
  picture.top = top;
  picture.stride = stride;
  return true;
}

}  // namespace images

namespace {

using images::Bytes;
using images::Picture;

using Reader = bool (*)(Bytes, Picture&, int64_t);

struct Format {
  bool (*recognises)(Bytes);  // null: found by the extension alone
  const char* extensions;     // each followed by a space
  Reader read;
};

// In the order the content is tried.
const Format kFormats[] = {
    {images::is_bmp, "bmp ", images::read_bmp},
    {images::is_jpeg, "jpg jif jpeg jpe ", images::read_jpeg},
    {images::is_iff, "iff lbm ", images::read_iff},
    {images::is_pcx, "pcx ", images::read_pcx},
    {images::is_png, "png ", images::read_png},
    {nullptr, "tga targa ", images::read_tga},
};

// The list is prefixed with a space so that every entry is enclosed in spaces: "jpg" matches as "
// jpg " in " jpg jif ...". An empty extension, or one holding a space, never matches.
bool lists(const char* extensions, const std::string& extension) {
  return !extension.empty() && extension.find(' ') == std::string::npos &&
         (' ' + std::string(extensions)).find(' ' + extension + ' ') != std::string::npos;
}

// By content; else, for a name with a ".", by the extension after its last ".", in any case.
Reader find_reader(Bytes file, const std::string& path) {
  // Signatures are tried in table order; the TGA entry has no recogniser and is reached only by
  // its extension.
  for (const Format& f : kFormats)
    if (f.recognises != nullptr && f.recognises(file)) return f.read;
  const size_t dot = path.rfind('.');
  if (dot == std::string::npos) return nullptr;
  std::string extension = path.substr(dot + 1);
  // ASCII lower case, so "PHOTO.JPG" finds the JPEG reader.
  for (char& c : extension)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  for (const Format& f : kFormats)
    if (lists(f.extensions, extension)) return f.read;
  return nullptr;
}

}  // namespace

bool decode_image_file(std::string_view name, const ImageTarget& target, int64_t maxPixels) {
  const std::string path = decoder_host().resolvePath(name);
  if (path.empty()) return false;
  std::unique_ptr<uint8_t[]> bytes;
  size_t size = 0;
  {
    // Not waiting on a FIFO without a writer, nor reading a device that never ends.
    const FilePtr file = open_regular_file(path);
    struct stat st;
    // The size + 1 allocation below must not overflow size_t.
    if (file == nullptr || fstat(fileno(file.get()), &st) != 0 || st.st_size < 0 ||
        static_cast<uint64_t>(st.st_size) > SIZE_MAX - 1)
      return false;
    size = static_cast<size_t>(st.st_size);
    // One byte more than the file, so an empty file still gets a non-null buffer.
    bytes.reset(new (std::nothrow) uint8_t[size + 1]);
    if (!bytes || std::fread(bytes.get(), 1, size, file.get()) != size) return false;
  }
  const Bytes file{bytes.get(), size};
  const Reader read = find_reader(file, path);
  Picture picture;
  picture.target = &target;
  // A reader that returns true without placing any room is still a failure.
  if (read == nullptr || !read(file, picture, maxPixels) || picture.top == nullptr) return false;
  // A fourth of -1 keeps the file's alpha untouched.
  if (target.fourth >= 0 && !picture.settled)
    for (int32_t y = 0; y < picture.height; ++y)
      images::settle_row(picture.row(y), picture.width, target.fourth);
  return true;
}

DecodedImage::~DecodedImage() = default;

// The static callback that decode_image_file reaches through ImageTarget; `image` is the
// DecodedImage given as the target's context.
uint32_t* DecodedImage::place(void* image, int32_t width, int32_t height, ptrdiff_t* stride) {
  auto* self = static_cast<DecodedImage*>(image);
  const size_t count = static_cast<size_t>(width) * static_cast<size_t>(height);
  self->pixels_.reset(new (std::nothrow) uint32_t[count]);
  if (!self->pixels_) return nullptr;
  self->width_ = width;
  self->height_ = height;
  self->pitch_ = width * 4;
  self->bits_ = reinterpret_cast<uint8_t*>(self->pixels_.get());
  // The bottom row first.
  *stride = -static_cast<ptrdiff_t>(width);
  // Returns the start of the buffer's last row as the picture's top row, with a negative stride:
  // for width 2 and height 3, count is 6 and the top row starts at pixel 4, so bits() begins with
  // the bottom row.
  return self->pixels_.get() + (count - static_cast<size_t>(width));
}

std::unique_ptr<DecodedImage> DecodedImage::load(std::string_view name, int64_t maxPixels) {
  std::unique_ptr<DecodedImage> image(new (std::nothrow) DecodedImage);
  if (!image) return nullptr;
  // The fourth of -1 keeps the file's alpha.
  const ImageTarget target{place, image.get(), -1};
  if (!decode_image_file(name, target, maxPixels)) return nullptr;
  return image;
}

}  // namespace os
