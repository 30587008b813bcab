// The pixels of one image of a strip, handed out top row first: the engine
// pulls a band of rows at a time from each source its band crosses, so a
// file that its library decodes row by row is never held whole.
#ifndef QUILLON_PAGE_PICTURE_SOURCE_H_
#define QUILLON_PAGE_PICTURE_SOURCE_H_

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "image/image.h"
#include "imagefiles/ycc_rows.h"
#include "page/page_state.h"

namespace quillon {

class PictureSource {
 public:
  virtual ~PictureSource() = default;
  virtual int width() const = 0;
  virtual int height() const = 0;
  // Draws the next `count` rows onto `target`, the first at `row`, with
  // their left edge at column `x`, by the copy rule of DrawImage (colour
  // copied, the target's alpha kept; icons blended). False when the data
  // fails; the source is then spent. May throw, like any decoder.
  virtual bool DrawNextRows(Image& target, int64_t x, int row, int count) = 0;
  // Whether the rows are blended over what lies beneath (icons, captions)
  // rather than copied over it.
  virtual bool blends() const { return false; }
  // From now on draws the rows by their alpha over what lies beneath; a
  // source without alpha draws as before. Called before any row is drawn.
  virtual void BlendByAlpha() {}

  // For a JPEG strip (page/ycc_strip.h): whether the picture can come as
  // its file's stored planes instead of rows, before any row has been
  // drawn; then the next band of them, kYccBandRows rows from its own top,
  // as the decoder gives them (imagefiles/ycc_rows.h). Once the planes are
  // read, DrawNextRows only reads on without drawing, as the engine does to
  // learn whether the rest of a file fails.
  virtual bool OffersYccRows() const { return false; }
  virtual bool ReadYccBand(const YccRows& /*band*/) { return false; }

  // Why the data failed, in words for the user, once a read has said so;
  // may be empty.
  virtual std::string failure() const { return {}; }
};

// Opens the source for a slot's file, or nothing when the file is not an
// image we read. Called from any thread of the shared pool.
using SourceOpener = std::function<std::unique_ptr<PictureSource>(const std::string& path)>;

// A picture already decoded whole.
std::unique_ptr<PictureSource> WholeImageSource(Image image);

// Where a file decoded whole keeps its pixels until they are drawn: in
// memory, or, for a strip going to a file, a large one in a scratch file
// (fileio/scratch_rows.h), so that opening every file of the strip holds
// one whole decode per worker at a time rather than all of them.
enum class WholeDecodes { kInMemory, kParked };

// The files themselves: a JPEG stored upright or a PNG that is not
// interlaced streams through its library's row decoder as its file is read;
// any other file is decoded whole when opened.
// `reason`, when given, receives why a file that opens to nothing failed.
std::unique_ptr<PictureSource> OpenFileSource(const std::string& path,
                                              std::string* reason = nullptr,
                                              WholeDecodes whole_decodes = WholeDecodes::kInMemory);

// The source of a file that its library decodes by rows, opened from its
// first bytes alone; nothing for any other file (OpenFileSource then
// decodes it whole).
std::unique_ptr<PictureSource> OpenStreamedSource(const std::string& path);

// Sources decoded whole by `load` (tests give their own decoders).
SourceOpener SourcesFromLoader(ImageLoader load);

}  // namespace quillon

#endif  // QUILLON_PAGE_PICTURE_SOURCE_H_
