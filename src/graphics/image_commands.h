#pragma once
#include <cstdint>

#include "core/kv_str.h"

class Canvas;
struct kvImage;

// The image commands of the graphics module: images with their frames, drawing, tiling, masks
// and handles, the overlap and collision tests, the transforms and the BMP files. File name
// strings are the commands' to release. With the debug flag on, images and frames are checked
// ("Image does not exist", "Image frame out of range"); without it they are trusted.
namespace image_commands {

kvImage* LoadImage(kvStr* file);
kvImage* CopyImage(kvImage* image);
kvImage* CreateImage(int32_t width, int32_t height, int32_t frames);
kvImage* LoadAnimImage(kvStr* file, int32_t cellWidth, int32_t cellHeight, int32_t first,
                       int32_t count);
void FreeImage(kvImage* image);
int32_t SaveImage(kvImage* image, kvStr* file, int32_t frame);
void GrabImage(kvImage* image, int32_t x, int32_t y, int32_t frame);
Canvas* ImageBuffer(kvImage* image, int32_t frame);
void DrawImage(kvImage* image, int32_t x, int32_t y, int32_t frame);
void DrawBlock(kvImage* image, int32_t x, int32_t y, int32_t frame);
void TileImage(kvImage* image, int32_t x, int32_t y, int32_t frame);
void TileBlock(kvImage* image, int32_t x, int32_t y, int32_t frame);
void DrawImageRect(kvImage* image, int32_t x, int32_t y, int32_t rectX, int32_t rectY,
                   int32_t rectWidth, int32_t rectHeight, int32_t frame);
void DrawBlockRect(kvImage* image, int32_t x, int32_t y, int32_t rectX, int32_t rectY,
                   int32_t rectWidth, int32_t rectHeight, int32_t frame);
void MaskImage(kvImage* image, int32_t red, int32_t green, int32_t blue);
void HandleImage(kvImage* image, int32_t x, int32_t y);
void MidHandle(kvImage* image);
void AutoMidHandle(int32_t enable);
int32_t ImageWidth(kvImage* image);
int32_t ImageHeight(kvImage* image);
int32_t ImageXHandle(kvImage* image);
int32_t ImageYHandle(kvImage* image);
void ScaleImage(kvImage* image, float xScale, float yScale);
void ResizeImage(kvImage* image, float width, float height);
void RotateImage(kvImage* image, float angle);
void TFormImage(kvImage* image, float a, float b, float c, float d);
void TFormFilter(int32_t enable);
int32_t ImagesOverlap(kvImage* image1, int32_t x1, int32_t y1, kvImage* image2, int32_t x2,
                      int32_t y2);
int32_t ImagesCollide(kvImage* image1, int32_t x1, int32_t y1, int32_t frame1, kvImage* image2,
                      int32_t x2, int32_t y2, int32_t frame2);
int32_t RectsOverlap(int32_t x1, int32_t y1, int32_t width1, int32_t height1, int32_t x2,
                     int32_t y2, int32_t width2, int32_t height2);
int32_t ImageRectOverlap(kvImage* image, int32_t x, int32_t y, int32_t rectX, int32_t rectY,
                         int32_t rectWidth, int32_t rectHeight);
int32_t ImageRectCollide(kvImage* image, int32_t x, int32_t y, int32_t frame, int32_t rectX,
                         int32_t rectY, int32_t rectWidth, int32_t rectHeight);

// The buffer commands that load and save image files.
int32_t LoadBuffer(int32_t buffer, kvStr* file);
int32_t SaveBuffer(int32_t buffer, kvStr* file);

}  // namespace image_commands
