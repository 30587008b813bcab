// Saving a strip while it is being decoded, band by band, without ever
// holding the whole canvas.
#ifndef QUILLON_CLI_STREAMED_STRIP_H_
#define QUILLON_CLI_STREAMED_STRIP_H_

#include <string>
#include <vector>

#include "image/progress.h"
#include "imagefiles/image_format.h"
#include "page/page_state.h"

namespace quillon {

struct StreamedSave {
  enum class Outcome {
    kWritten,
    kFailedFiles,  // `failed` names them, in slot order; nothing written
    kSaveFailed,   // the files decoded but the file could not be written
    // Nothing done: a file decodes to another size than the page says, or
    // too few pixels would stream to pay for holding the others whole.
    kCanvasPath,
  };
  Outcome outcome = Outcome::kSaveFailed;
  std::vector<std::string> failed;
  int error = 0;  // why the save failed, as SaveEncodedFile gives it
};

// Writes to `path` in `format` the strip that composing `page` and saving it
// would write, byte for byte. The page's slots must hold the sizes the
// files' headers give. JPEG files stored upright and PNG files that are not
// interlaced are decoded a band of rows at a time on the shared worker pool
// while the writer, on the calling thread, encodes the band before (a PNG
// strip: while the other threads deflate); other files are decoded whole
// first.
// A file that fails is found even when it fails midway: every failing file
// is named and nothing is written.
// Must not be called from a task of the shared pool.
StreamedSave SaveStreamedStrip(const PageState& page, const std::string& path, ImageFormat format,
                               const ProgressCallback& progress = {});

}  // namespace quillon

#endif  // QUILLON_CLI_STREAMED_STRIP_H_
