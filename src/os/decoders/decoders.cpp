/*
 * Loads each decoder library on first use and gives the rest of the runtime the table of functions
 * it exports. The platform installs a host with set_decoder_host before any library is opened.
 * open_decoder_table then opens the library, checks the head of its table against this build and
 * attaches the host. The images, media and music accessors each keep their table, or null, for the
 * life of the process, and each public decoder call forwards through that table or refuses when it
 * is null.
 */
#include "os/decoders/decoders.h"

#include <dlfcn.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <string>

#include "base/fpu.h"

namespace os {
namespace {

// Atomic, so a store by set_decoder_host and a load in open_decoder_table need no lock between
// them.
std::atomic<const DecoderHost*> host{nullptr};

std::string executable_folder() {
  char path[4096];
  const ssize_t n = readlink("/proc/self/exe", path, sizeof path);
  // A failed or truncated readlink gives an empty folder, so the bare file name is checked in the
  // working directory and then handed to the loader's search.
  if (n <= 0 || static_cast<size_t>(n) >= sizeof path) return {};
  std::string s(path, static_cast<size_t>(n));
  // Keeps the trailing slash: a link to /a/b/run gives /a/b/, ready for a file name to be
  // appended.
  return s.substr(0, s.rfind('/') + 1);
}

void* open_library(const char* file) {
  // The libraries' initialisers run as they would at the start of the process: at the default
  // precision, not the program's 24 bits.
  fpu::ControlWordScope precision(fpu::kThreadDefault);
  // Every symbol at once: a library that lacks one fails here, not at its first call.
  const std::string beside = executable_folder() + file;
  if (access(beside.c_str(), F_OK) == 0) return dlopen(beside.c_str(), RTLD_NOW | RTLD_LOCAL);
  return dlopen(file, RTLD_NOW | RTLD_LOCAL);
}

template <class Table>
const Table* table_of(const DecoderLibrary& library) {
  // The expected size travels with the request, so a library whose table has another layout is
  // refused rather than read past its end.
  return static_cast<const Table*>(open_decoder_table(library, sizeof(Table)));
}

const ImageDecoders* images() {
  // Initialised once, even under concurrent first calls; a null result is kept as well, so a
  // missing library is not retried and its message is printed only once.
  static const ImageDecoders* const table = table_of<ImageDecoders>(kImageLibrary);
  return table;
}

const MediaDecoders* media() {
  static const MediaDecoders* const table = table_of<MediaDecoders>(kMediaLibrary);
  return table;
}

const MusicDecoders* music() {
  static const MusicDecoders* const table = table_of<MusicDecoders>(kMusicLibrary);
  return table;
}

}  // namespace

void set_decoder_host(const DecoderHost* given) { host = given; }
const DecoderHost* installed_decoder_host() { return host; }

const void* open_decoder_table(const DecoderLibrary& library, uint32_t size) {
  // The host is read once, so the null check and the attach below see the same value.
  const DecoderHost* const given = host;
  if (given == nullptr) {
    std::fprintf(stderr, "Cannot load %s: the runtime has not started\n", library.file);
    return nullptr;
  }
  void* handle = open_library(library.file);
  if (handle == nullptr) {
    std::fprintf(stderr, "Cannot load %s: %s\n", library.file, dlerror());
    return nullptr;
  }
  // Every table begins with its version and size.
  const auto* head = static_cast<const DecoderTableHead*>(dlsym(handle, library.entry));
  if (head == nullptr || head->version != kDecoderTablesVersion || head->size != size ||
      head->attach == nullptr) {
    std::fprintf(stderr, "Cannot load %s: not of this build\n", library.file);
    // A refused library is unloaded; one that passes keeps its handle for the rest of the process,
    // since its functions are reached through the returned table.
    dlclose(handle);
    return nullptr;
  }
  head->attach(given);
  return head;
}

// Only images made by load_image get here, and those exist only when images() returned a table.
void ImageRelease::operator()(DecodedImage* image) const { images()->release(image); }

ImagePtr load_image(std::string_view name) {
  const ImageDecoders* d = images();
  return ImagePtr(d != nullptr ? d->load(name) : nullptr);
}

bool decode_image(std::string_view name, const ImageTarget& target) {
  const ImageDecoders* d = images();
  return d != nullptr && d->decode(name, target);
}

std::optional<PcmBuffer> decode_compressed_sound(const std::string& path) {
  const MediaDecoders* d = media();
  return d != nullptr ? d->decodeSound(path) : std::nullopt;
}

std::optional<PcmSource> open_compressed_sound(const std::string& path, int32_t rate,
                                               const RawLayout* raw) {
  const MediaDecoders* d = media();
  return d != nullptr ? d->openSoundStream(path, rate, raw) : std::nullopt;
}

std::optional<SongSource> load_song(const std::string& path, int32_t rate) {
  const MusicDecoders* d = music();
  return d != nullptr ? d->openSong(path, rate) : std::nullopt;
}

std::unique_ptr<MovieFile> MovieFile::open(std::string_view name, const DDPixelFormat& format) {
  const MediaDecoders* d = media();
  if (d == nullptr) return nullptr;
  std::unique_ptr<MovieFile> file(new MovieFile(d, nullptr));
  file->stream_ = d->openMovie(name, format);
  // A stream the library refused leaves stream_ null, so the discarded file's destructor calls no
  // closeMovie; each MovieFile returned holds a stream, which width, height, run and update
  // dereference.
  return file->stream_ != nullptr ? std::move(file) : nullptr;
}

MovieFile::~MovieFile() {
  if (stream_ != nullptr) library_->closeMovie(stream_);
}
int32_t MovieFile::width() const { return library_->movieWidth(*stream_); }
int32_t MovieFile::height() const { return library_->movieHeight(*stream_); }
void MovieFile::run() { library_->runMovie(*stream_); }
bool MovieFile::update(Surface& target) { return library_->updateMovie(*stream_, target); }

}  // namespace os
