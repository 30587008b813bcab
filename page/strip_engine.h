// The one strip engine. Every caller (the desktop program's save and
// preview, quillon-strip) hands it a StripPlan and picks a sink: a file, which
// is written band by band while the files are decoded and is never held
// whole, or a canvas, the whole strip in memory.
//
// How a strip is made:
// 1. Every picture's file is opened on the shared pool: a JPEG stored
//    upright or a PNG that is not interlaced opens its library's row decoder
//    (its header is the probe); any other file is decoded whole here, and
//    when the strip goes to a file a large decode then waits in a scratch
//    file until its rows are drawn. A file that fails takes no space.
//    Legends are rendered once the tallest image is known.
// 2. LayOutStrip (page/strip_layout.h) places them, once.
// 3. The strip is drawn a band of kBandRows rows at a time by the one band
//    pump (page/band_pump.h); each band pulls its rows from the images and
//    captions it crosses, on every thread of the pool, the next band being
//    drawn while the writer encodes this one. The calling thread can do all
//    of it alone: it never waits for work that only another thread would
//    start. The codec table says what the writer takes: a writer that asks
//    from several threads at once (PNG) reads a ring of bands as wide as the
//    rows it keeps in flight, and one that takes stored planes (JPEG) gets
//    them when every image can pass its own (page/ycc_strip.h).
// 4. A file that fails midway stops the output, which was going to a
//    temporary file or a canvas nobody has seen: the strip is made again
//    without it.
// Cancel (the progress callback answering false) is heard after every band
// and every opened file. A decoder that throws (std::bad_alloc and the like)
// fails its file like any other decode error.
#ifndef QUILLON_PAGE_STRIP_ENGINE_H_
#define QUILLON_PAGE_STRIP_ENGINE_H_

#include <optional>
#include <string>
#include <vector>

#include "image/image.h"
#include "image/progress.h"
#include "imagefiles/image_format.h"
#include "page/band_pump.h"
#include "page/caption.h"
#include "page/picture_source.h"
#include "page/strip_layout.h"
#include "page/strip_plan.h"

namespace quillon {

struct StripRequest {
  SourceOpener open;        // empty: the files themselves (OpenFileSource)
  CaptionRenderer caption;  // empty: legends are not printed
  ProgressCallback progress;
  // quillon-strip's rule: a file that fails fails the whole strip, and every
  // failing file is named.
  bool all_or_nothing = false;
};

struct StripOutcome {
  enum class Kind {
    kDone,         // made; `failed` may still name files left out
    kFailedFiles,  // all_or_nothing and `failed` is not empty: nothing made
    kStopped,      // the progress callback said stop
    kRefused,      // no strip of that size can be made
    kWriteFailed,  // the file could not be written
  };
  Kind kind = Kind::kRefused;
  std::vector<std::string> failed;  // paths of the files that failed, strip order
  // Why each of them failed, as its decode said (may be empty): one for
  // each path of `failed`, in the same order.
  std::vector<std::string> reasons;
  StripLayout layout;  // of the strip made
  // Why the file could not be written: an errno value (ENOMEM when memory
  // ran short), or 0 when the encoder gave up for no reason of the system's.
  int error = 0;
  // Why a strip of this size cannot be made (kRefused): "100260 x 3010 is
  // wider than the 65500 px a strip may be: use Vertical, or fewer images",
  // or a format's own limit. Empty when memory refused it.
  std::string refusal;
  std::optional<Image> canvas;  // the canvas sink's strip
};

// The strip as one opaque 32-bit image.
StripOutcome ComposeStripCanvas(const StripPlan& plan, const StripRequest& request);

// The strip written to `path` as `format`, atomically (imagefiles/
// image_writing.h): the old file stays whole unless the strip is done.
StripOutcome WriteStripFile(const StripPlan& plan, const std::string& path, ImageFormat format,
                            const StripRequest& request);

}  // namespace quillon

#endif  // QUILLON_PAGE_STRIP_ENGINE_H_
