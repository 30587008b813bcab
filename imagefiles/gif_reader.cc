#include "imagefiles/gif_reader.h"

#include <gif_lib.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include "imagefiles/fill_budget.h"
#include "imagefiles/loaded_image_alloc.h"
#include "imagefiles/read_reasons.h"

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

// A bounded walk over the blocks of the file, before giflib reads it. Only
// the first image is decoded, but a file is taken only when its blocks run
// whole up to the trailer, as giflib would read them; and a file of a few
// bytes may declare a 65535 x 65535 first image, which the data cannot hold.
class GifBlockWalker {
 public:
  explicit GifBlockWalker(std::span<const uint8_t> data) : data_(data) {}

  bool IsWholeAndFirstImageFitsData() {
    const int64_t limit = static_cast<int64_t>(data_.size()) * kMaxPixelsPerByte;
    bool first = true;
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
        const int64_t width = Le16();
        const int64_t height = Le16();
        if (first && width * height > limit) return false;
        first = false;
        SkipColorMap(Byte());
        ++pos_;  // LZW minimum code size
        SkipSubBlocks();
      } else {
        return kind == 0x3B && !first;  // the trailer, after an image
      }
    }
    return false;  // cut short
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

bool LiesWithinScreen(const GifFileType& gif, const GifImageDesc& desc) {
  return desc.Left >= 0 && desc.Top >= 0 && desc.Width >= 0 && desc.Height >= 0 &&
         int64_t{desc.Left} + desc.Width <= gif.SWidth &&
         int64_t{desc.Top} + desc.Height <= gif.SHeight;
}

// Reads one extension to its end; a graphics control block sets the
// transparent index of the image that follows it.
bool ReadExtension(GifFileType* gif, int& transparent) {
  int code = 0;
  GifByteType* block = nullptr;
  if (DGifGetExtension(gif, &code, &block) != GIF_OK) return false;
  if (code == GRAPHICS_EXT_FUNC_CODE && block != nullptr) {
    GraphicsControlBlock control{};
    if (DGifExtensionToGCB(block[0], block + 1, &control) == GIF_OK) {
      transparent = control.TransparentColor;
    }
  }
  while (block != nullptr) {
    if (DGifGetExtensionNext(gif, &block) != GIF_OK) return false;
  }
  return true;
}

// The first image's descriptor, with the transparent index that its
// graphics control block gives: the records before it are read and let go.
// False when the file ends, or fails, before an image.
bool ReadToFirstImage(GifFileType* gif, int& transparent) {
  while (true) {
    GifRecordType type = UNDEFINED_RECORD_TYPE;
    if (DGifGetRecordType(gif, &type) != GIF_OK) return false;
    if (type == IMAGE_DESC_RECORD_TYPE) return DGifGetImageDesc(gif) == GIF_OK;
    if (type != EXTENSION_RECORD_TYPE || !ReadExtension(gif, transparent)) return false;
  }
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

void DrawRow(const GifByteType* indexes, int width, const ColorMapObject& map, int transparent,
             uint8_t* p) {
  for (int x = 0; x < width; ++x, p += 4) {
    const int index = indexes[x];
    if (index == transparent) {
      PutPixel(p, 0);
    } else if (index < map.ColorCount) {
      PutPixel(p, OpaqueColor(map, index));
    }  // an index beyond the map leaves the canvas as it was
  }
}

// The rows of an interlaced image come in four passes: every 8th row from
// row 0, every 8th from row 4, every 4th from row 2, every 2nd from row 1.
constexpr int kPassStart[] = {0, 4, 2, 1};
constexpr int kPassStep[] = {8, 8, 4, 2};

// Decodes the first image a row at a time straight onto the canvas: only
// one row of indexes is held, whatever the file holds after it.
bool DrawFirstImage(GifFileType* gif, const ColorMapObject& map, int transparent,
                    LoadedImage& canvas) {
  const GifImageDesc& desc = gif->Image;
  if (desc.Width == 0 || desc.Height == 0) return true;
  std::unique_ptr<GifByteType[]> indexes(new (std::nothrow) GifByteType[desc.Width]);
  if (!indexes) return false;
  const int passes = desc.Interlace ? 4 : 1;
  for (int pass = 0; pass < passes; ++pass) {
    const int first = desc.Interlace ? kPassStart[pass] : 0;
    const int step = desc.Interlace ? kPassStep[pass] : 1;
    for (int y = first; y < desc.Height; y += step) {
      if (DGifGetLine(gif, indexes.get(), desc.Width) != GIF_OK) return false;
      DrawRow(indexes.get(), desc.Width, map, transparent,
              canvas.Row(desc.Top + y) + static_cast<size_t>(desc.Left) * 4);
    }
  }
  return true;
}

}  // namespace

// Only the first image is read: the records after it are never looked at,
// so a file of a thousand frames costs what its first frame costs.
ReadResult ReadGif(std::span<const uint8_t> data) {
  GifSource source{data.data(), data.size(), 0};
  GifFile file(&source);
  GifFileType* gif = file.get();
  // A GIF that fails before its first image is drawn is left to no other
  // reader (none follows), but says why.
  if (!gif) return ReadResult::NotMine();
  if (gif->SWidth < 1 || gif->SHeight < 1 || !ScreenFitsData(*gif, data)) {
    return {ReadStatus::kNotMine, std::nullopt,
            DeclaredSizeReason(gif->SWidth, gif->SHeight, data.size())};
  }
  if (!GifBlockWalker(data).IsWholeAndFirstImageFitsData()) {
    return {ReadStatus::kNotMine, std::nullopt, TruncatedReason(data.size())};
  }
  int transparent = NO_TRANSPARENT_COLOR;
  if (!ReadToFirstImage(gif, transparent)) {
    return {ReadStatus::kNotMine, std::nullopt, GifErrorString(gif->Error)};
  }
  const GifImageDesc& desc = gif->Image;
  const ColorMapObject* map = desc.ColorMap ? desc.ColorMap : gif->SColorMap;
  if (!map || !map->Colors || map->ColorCount < 0) {
    return ReadResult::Failed(UnsupportedReason("GIF without a colour table"));
  }
  if (!LiesWithinScreen(*gif, desc)) return ReadResult::Failed("first image lies off the screen");

  std::optional<LoadedImage> canvas =
      AllocateLoadedImage(gif->SWidth, gif->SHeight, 32, /*zeroed=*/true);
  if (!canvas) return ReadResult::Failed(WholeFailure(gif->SWidth, gif->SHeight));
  FillCanvas(*canvas, CanvasFill(*gif, *map, transparent));
  if (!DrawFirstImage(gif, *map, transparent, *canvas)) {
    const char* message = GifErrorString(gif->Error);
    return {ReadStatus::kNotMine, std::nullopt, message ? message : "damaged GIF data"};
  }
  return ReadResult::Decoded(std::move(*canvas));
}

// Decoding is the probe here: its acceptance reads the first image whole.
ProbeResult ProbeGif(std::span<const uint8_t> data) { return ProbeResult::FromRead(ReadGif(data)); }

}  // namespace quillon
