#include "imagefiles/gif_reader.h"

#include <gif_lib.h>

#include <algorithm>
#include <cstring>

#include "imagefiles/loaded_image_alloc.h"

namespace quillon {
namespace {

struct GifSource {
  const uint8_t* data;
  size_t size;
  size_t position;
};

// Hands giflib at most the bytes that are left; it reports a short read as
// an error, which is how a file cut short is refused.
int ReadFromMemory(GifFileType* gif, GifByteType* out, int count) {
  auto* s = static_cast<GifSource*>(gif->UserData);
  if (count <= 0) return 0;
  size_t n = std::min(static_cast<size_t>(count), s->size - s->position);
  if (n == 0) return 0;
  std::memcpy(out, s->data + s->position, n);
  s->position += n;
  return static_cast<int>(n);
}

class GifFile {
 public:
  explicit GifFile(GifSource* source) {
    int error = 0;
    gif_ = DGifOpen(source, ReadFromMemory, &error);
  }
  ~GifFile() {
    int error = 0;
    if (gif_) DGifCloseFile(gif_, &error);
  }
  GifFile(const GifFile&) = delete;
  GifFile& operator=(const GifFile&) = delete;
  GifFileType* get() const { return gif_; }

 private:
  GifFileType* gif_ = nullptr;
};

bool IsAccepted(GifFileType* gif) {
  return gif && gif->SWidth >= 1 && gif->SHeight >= 1 && DGifSlurp(gif) == GIF_OK &&
         gif->ImageCount >= 1 && gif->SavedImages;
}

bool LiesWithinScreen(const GifFileType& gif, const GifImageDesc& desc) {
  return desc.Left >= 0 && desc.Top >= 0 && desc.Width >= 0 && desc.Height >= 0 &&
         int64_t{desc.Left} + desc.Width <= gif.SWidth &&
         int64_t{desc.Top} + desc.Height <= gif.SHeight;
}

// Blue, green, red, alpha of map entry `index`.
uint32_t OpaqueColor(const ColorMapObject& map, int index) {
  const GifColorType& c = map.Colors[index];
  return uint32_t{c.Blue} | uint32_t{c.Green} << 8 | uint32_t{c.Red} << 16 | 0xFF000000u;
}

void PutPixel(uint8_t* p, uint32_t bgra) {
  p[0] = static_cast<uint8_t>(bgra);
  p[1] = static_cast<uint8_t>(bgra >> 8);
  p[2] = static_cast<uint8_t>(bgra >> 16);
  p[3] = static_cast<uint8_t>(bgra >> 24);
}

uint32_t CanvasFill(const GifFileType& gif, const ColorMapObject& map, int transparent) {
  if (transparent != NO_TRANSPARENT_COLOR || gif.SBackGroundColor == 255) return 0;
  if (gif.SBackGroundColor < map.ColorCount) return OpaqueColor(map, gif.SBackGroundColor);
  return 0xFF000000u;  // opaque black
}

void FillCanvas(LoadedImage& canvas, uint32_t bgra) {
  if (bgra == 0) return;  // the canvas starts zeroed
  for (int y = 0; y < canvas.height(); ++y) {
    uint8_t* p = canvas.Row(y);
    for (int x = 0; x < canvas.width(); ++x, p += 4) PutPixel(p, bgra);
  }
}

void DrawFirstImage(const SavedImage& saved, const ColorMapObject& map, int transparent,
                    LoadedImage& canvas) {
  const GifImageDesc& desc = saved.ImageDesc;
  for (int y = 0; y < desc.Height; ++y) {
    const GifByteType* indexes = saved.RasterBits + static_cast<size_t>(y) * desc.Width;
    uint8_t* p = canvas.Row(desc.Top + y) + static_cast<size_t>(desc.Left) * 4;
    for (int x = 0; x < desc.Width; ++x, p += 4) {
      int index = indexes[x];
      if (index == transparent) {
        PutPixel(p, 0);
      } else if (index < map.ColorCount) {
        PutPixel(p, OpaqueColor(map, index));
      }  // an index beyond the map leaves the canvas as it was
    }
  }
}

}  // namespace

ReadResult ReadGif(std::span<const uint8_t> data) {
  GifSource source{data.data(), data.size(), 0};
  GifFile file(&source);
  GifFileType* gif = file.get();
  if (!IsAccepted(gif)) return ReadResult::NotMine();

  const SavedImage& first = gif->SavedImages[0];
  const ColorMapObject* map = first.ImageDesc.ColorMap ? first.ImageDesc.ColorMap : gif->SColorMap;
  if (!map || !map->Colors || map->ColorCount < 0) return ReadResult::Failed();
  if (!LiesWithinScreen(*gif, first.ImageDesc)) return ReadResult::Failed();
  if (first.ImageDesc.Width > 0 && first.ImageDesc.Height > 0 && !first.RasterBits) {
    return ReadResult::Failed();
  }
  GraphicsControlBlock control{};
  int transparent = NO_TRANSPARENT_COLOR;
  if (DGifSavedExtensionToGCB(gif, 0, &control) == GIF_OK) transparent = control.TransparentColor;

  std::optional<LoadedImage> canvas =
      AllocateLoadedImage(gif->SWidth, gif->SHeight, 32, /*zeroed=*/true);
  if (!canvas) return ReadResult::Failed();
  FillCanvas(*canvas, CanvasFill(*gif, *map, transparent));
  DrawFirstImage(first, *map, transparent, *canvas);
  return ReadResult::Decoded(std::move(*canvas));
}

}  // namespace quillon
