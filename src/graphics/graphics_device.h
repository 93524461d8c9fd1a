#pragma once
#include <cstdint>

// The display's device: what the platform runtime needs of it so far.
class GraphicsDevice {
 public:
  GraphicsDevice(int32_t width, int32_t height) : width_(width), height_(height) {}

  int32_t width() const { return width_; }
  int32_t height() const { return height_; }
  // Keep the surfaces' contents across a loss of the full-screen display.
  void backupSurfaces() {}
  void restoreSurfaces() {}

 private:
  int32_t width_;
  int32_t height_;
};
