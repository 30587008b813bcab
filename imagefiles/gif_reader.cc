#include "imagefiles/gif_reader.h"

#include <gif_lib.h>

#include <algorithm>
#include <cstring>

#include "imagefiles/fill_budget.h"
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

// LZW codes are at least 2 bits and yield at most 4096 pixels each, so no
// GIF data holds more than this many pixels a byte.
constexpr int64_t kMaxPixelsPerByte = 4 * 4096;

// A bounded walk over the blocks of the file, before giflib reads it whole:
// DGifSlurp allocates each image's declared size up front, and a file of a
// few bytes may declare 65535 x 65535 pixels; images that declare more
// pixels than the data can hold cannot be complete.
class GifBlockWalker {
 public:
  explicit GifBlockWalker(std::span<const uint8_t> data) : data_(data) {}

  bool DeclaredPixelsFitData() {
    const int64_t limit = static_cast<int64_t>(data_.size()) * kMaxPixelsPerByte;
    int64_t declared = 0;
    pos_ = 10;  // signature and logical screen size
    uint8_t flags = Byte();
    pos_ += 2;
    SkipColorMap(flags);
    while (pos_ < data_.size()) {
      uint8_t kind = Byte();
      if (kind == 0x21) {  // extension: label, then sub-blocks
        ++pos_;
        // giflib reads the first sub-block on its own and then sub-blocks
        // up to a zero length, so an empty first one does not end the
        // extension for it: the walk must read the file as giflib will.
        pos_ += Byte();
        SkipSubBlocks();
      } else if (kind == 0x2C) {  // image descriptor
        pos_ += 4;
        int64_t width = Le16();
        int64_t height = Le16();
        declared += width * height;
        if (declared > limit) return false;
        SkipColorMap(Byte());
        ++pos_;  // LZW minimum code size
        SkipSubBlocks();
      } else {
        break;  // the trailer, or damage that giflib will report
      }
    }
    return true;
  }

 private:
  // Past the end every byte reads as 0, which ends the walk.
  uint8_t Byte() { return pos_ < data_.size() ? data_[pos_++] : (pos_++, 0); }
  int Le16() {
    int low = Byte();
    return low | Byte() << 8;
  }
  void SkipColorMap(uint8_t flags) {
    if (flags & 0x80) pos_ += size_t{3} << ((flags & 7) + 1);
  }
  void SkipSubBlocks() {
    for (uint8_t n = Byte(); n != 0 && pos_ < data_.size(); n = Byte()) pos_ += n;
  }

  std::span<const uint8_t> data_;
  size_t pos_ = 0;
};

// The canvas takes the logical screen's size, which no image data has to
// fill: a 35-byte file may declare 13000 x 28000 pixels and cost seconds and
// gigabytes to clear.
bool ScreenFitsData(const GifFileType& gif, std::span<const uint8_t> data) {
  return WithinCompressedBudget(gif.SWidth, gif.SHeight, data.size(), kMaxPixelsPerByte);
}

bool IsAccepted(GifFileType* gif, std::span<const uint8_t> data) {
  return gif && gif->SWidth >= 1 && gif->SHeight >= 1 && ScreenFitsData(*gif, data) &&
         GifBlockWalker(data).DeclaredPixelsFitData() && DGifSlurp(gif) == GIF_OK &&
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
  uint8_t* first = canvas.Row(0);
  for (int x = 0; x < canvas.width(); ++x) PutPixel(first + size_t{4} * x, bgra);
  for (int y = 1; y < canvas.height(); ++y) std::memcpy(canvas.Row(y), first, canvas.stride());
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
  if (!IsAccepted(gif, data)) return ReadResult::NotMine();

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

// Decoding is the probe here: its acceptance reads the whole file up to the trailer.
ProbeResult ProbeGif(std::span<const uint8_t> data) { return ProbeResult::FromRead(ReadGif(data)); }

}  // namespace quillon
