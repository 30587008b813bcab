// Long work (composing, writing, decoding a big file) runs on a worker
// thread while the GUI thread keeps its event loop: the windows repaint and
// answer the window manager, but take no input, and a modal progress dialog
// with a Cancel button appears once the work has lasted about half a second.
#ifndef QUILLON_APP_LONG_WORK_H_
#define QUILLON_APP_LONG_WORK_H_

#include <atomic>
#include <functional>
#include <string>

#include "image/image.h"
#include "image/progress.h"
#include "imagefiles/image_format.h"
#include "page/caption.h"
#include "page/page_state.h"

class QWidget;

namespace quillon {

inline constexpr char kProgressTitle[] = "Quillon GFX";
// Work that ends sooner never shows the dialog.
inline constexpr int kProgressShowAfterMs = 500;

// The decoder and the caption renderer behind the long work; empty (the
// files read by the strip engine and LoadImageFile, legends drawn with Qt)
// unless a test puts fakes here. Both are called on worker threads.
struct WorkFunctions {
  ImageLoader load;
  CaptionRenderer caption;
};

struct WorkDialog {
  std::string label;     // "Saving the strip..."
  bool with_bar = true;  // false for work that cannot tell how far it is
  // When above 0, the work is that many files and the label counts them
  // instead ("Loading 3 of 8"), following the progress.
  int files = 0;
};

// "Loading 3 of 8" while `done` of `files` have finished.
std::string CountedLoadingText(int done, int files);

enum class WorkEnd { kDone, kCancelled };

// Runs on the worker thread. `progress` takes the fraction done and answers
// false once the user cancelled; `cancelled` says the same without a
// fraction. The work reads whatever it needs of the page directly: while it
// runs, the GUI thread handles no input and runs no command, so nothing
// changes the page under it.
using LongWork =
    std::function<void(const ProgressCallback& progress, const std::atomic<bool>& cancelled)>;

// Runs `work` to its end, which may come early when it listens to the
// cancel; returns only once the worker has finished, so whatever `work`
// wrote is then the caller's to read.
// The dialog is modal over `parent`'s window.
WorkEnd RunLongWork(QWidget* parent, const WorkDialog& dialog, const LongWork& work);

// `load`, except that once the work is cancelled it gives nothing at once
// instead of decoding, so a composition gives up at the next slot.
ImageLoader LoadUnlessCancelled(const ImageLoader& load, const std::atomic<bool>& cancelled);

}  // namespace quillon

#endif  // QUILLON_APP_LONG_WORK_H_
