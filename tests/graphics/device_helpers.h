#pragma once
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "graphics/canvas.h"
#include "graphics/graphics_device.h"
#include "os/ddraw/ddraw_surface.h"

// Test scaffolding: a graphics device over a new DirectDraw object, and files to load.
namespace testing_gfx {

// A device of a window (front and back over one surface) or of full screen (two surfaces in
// video memory), with the display in the given format. The DirectDraw object stays alive
// (one reference of the test's own) after the device is gone, so that a test can look at it.
struct DeviceRef {
  explicit DeviceRef(int32_t w, int32_t h,
                     const os::DDPixelFormat& display = os::pixel_format_xrgb8888(),
                     bool windowed = true,
                     uint32_t videoMemory = os::DirectDraw::kDefaultVideoMemory)
      : dd(os::DirectDraw::create(videoMemory)) {
    EXPECT_TRUE(dd->setDisplayFormat(display));
    const uint32_t caps =
        os::DDSCAPS_OFFSCREENPLAIN | (windowed ? 0u : uint32_t{os::DDSCAPS_VIDEOMEMORY});
    os::Surface* front = make(w, h, caps);
    os::Surface* back = front;
    if (windowed)
      front->addRef();
    else
      back = make(w, h, caps);
    dd->addRef();  // the device takes over one reference
    device = new GraphicsDevice(nullptr, dd, front, back);
  }
  ~DeviceRef() {
    delete device;
    dd->release();
  }
  DeviceRef(const DeviceRef&) = delete;
  DeviceRef& operator=(const DeviceRef&) = delete;
  GraphicsDevice* operator->() const { return device; }
  GraphicsDevice& operator*() const { return *device; }
  // Video memory that surfaces hold at the moment.
  uint32_t videoInUse() const {
    os::DDCaps caps{};
    EXPECT_EQ(dd->getCaps(&caps), os::DD_OK);
    return caps.vidMemTotal - caps.vidMemFree;
  }

  os::DirectDraw* dd;
  GraphicsDevice* device;

 private:
  os::Surface* make(int32_t w, int32_t h, uint32_t caps) {
    os::DDSurfaceDesc d{};
    d.flags = os::DDSD_CAPS | os::DDSD_WIDTH | os::DDSD_HEIGHT;
    d.width = static_cast<uint32_t>(w);
    d.height = static_cast<uint32_t>(h);
    d.caps = caps;
    os::Surface* s = nullptr;
    (void)dd->createSurface(d, &s);  // null when refused, which some tests want
    return s;
  }
};

// A temporary directory for files a test writes; removed with everything in it.
struct TempDir {
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "korvo-gfx-XXXXXX").string();
    path = mkdtemp(pattern.data()) != nullptr ? pattern : std::string();
  }
  ~TempDir() {
    std::error_code ec;
    if (!path.empty()) std::filesystem::remove_all(path, ec);
  }
  std::string file(const std::string& name, const std::string& bytes) const {
    const std::string p = path + "/" + name;
    std::ofstream(p, std::ios::binary) << bytes;
    return p;
  }
  std::string path;
};

// The committed image and movie files (by an absolute path: __FILE__ may be relative to the
// build directory, which is not where the tests run).
inline std::string fixture(const char* name) {
  return (std::filesystem::path(GRAPHICS_FIXTURE_DIR) / name).string();
}

}  // namespace testing_gfx
