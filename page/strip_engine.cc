#include "page/strip_engine.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <utility>

#include "fileio/durable_save.h"
#include "image/fill.h"
#include "image/worker_pool.h"
#include "imagefiles/codec_registry.h"
#include "imagefiles/image_reading.h"
#include "imagefiles/image_writing.h"
#include "page/band_pump.h"
#include "page/caption_rule.h"
#include "page/ycc_strip.h"

namespace quillon {
namespace {

// One picture of the strip once its file has been opened.
struct OpenedSlot {
  const StripPicture* picture = nullptr;
  PictureExtent extent;
  std::unique_ptr<PictureSource> source;   // nothing: the file failed to open
  std::unique_ptr<PictureSource> caption;  // nothing: no caption printed
  std::string reason;                      // why the file failed to open
};

// One attempt at the strip: the opened slots and their pieces.
struct Attempt : StripPieces {
  std::vector<OpenedSlot> slots;
};

// Pictures (by index) left out of later attempts, each with why its file
// failed.
using LeftOut = std::map<size_t, std::string>;

// Opening a file that cannot stream decodes it whole: the first share of
// the progress goes to opening. A loader given by the caller decodes every
// file whole, which is then half the work.
double OpenShare(const StripRequest& request) { return request.open ? 0.5 : 0.1; }

std::unique_ptr<PictureSource> OpenSafely(const SourceOpener& open, const std::string& path) {
  try {
    std::unique_ptr<PictureSource> source = open(path);
    if (source && (source->width() <= 0 || source->height() <= 0)) return nullptr;
    return source;
  } catch (...) {
    // A decoder's std::bad_alloc, or anything else: the file fails.
    return nullptr;
  }
}

// Why a strip of this layout cannot be made by the sink at hand; empty
// when it can.
using SizeRule = std::function<std::string(const StripLayout& layout)>;

void NoteExtent(OpenedSlot& slot) {
  slot.extent.drawn = true;
  slot.extent.width = slot.source->width();
  slot.extent.height = slot.source->height();
}

// The first step of opening the files: those that stream open their row
// decoders, which read only their headers, and every other file is probed
// for its size. A strip too large for `rule` is then refused before any
// file is decoded whole: a strip of two 16383 px WebPs is not decoded for
// seconds only to be refused. Captions, not rendered yet, only add to the
// size, and the final layout is checked again. Gives the refusal, or empty.
std::string OpenHeaders(const StripPlan& plan, const LeftOut& left_out, const SizeRule& rule,
                        Attempt& attempt) {
  std::vector<PictureExtent> extents(attempt.slots.size());
  WorkerPool::Shared().ParallelFor(attempt.slots.size(), [&](size_t k) {
    OpenedSlot& slot = attempt.slots[k];
    if (left_out.count(k)) return;
    slot.source = OpenSafely(OpenStreamedSource, slot.picture->path);
    if (slot.source) {
      NoteExtent(slot);
      extents[k] = slot.extent;
    } else if (const std::optional<ImageHeader> header = ProbeImageFile(slot.picture->path)) {
      extents[k] = {true, header->width, header->height};
    }
  });
  return rule(LayOutStrip(plan, extents));
}

// Opens every picture's file but those in `left_out` (by index), on all
// workers, keeping whole decodes where `whole_decodes` says. False when
// told to stop meanwhile, or when `rule` refuses the strip that the files'
// headers give (`*refusal` says why).
bool OpenSlots(const StripPlan& plan, const StripRequest& request, WholeDecodes whole_decodes,
               const LeftOut& left_out, const SizeRule& rule, Stopper& stopper, Attempt& attempt,
               std::string* refusal) {
  for (const StripPicture& picture : plan.pictures)
    attempt.slots.push_back({&picture, {}, {}, {}, {}});
  const bool own_files = !request.open;
  if (own_files) {
    *refusal = OpenHeaders(plan, left_out, rule, attempt);
    if (!refusal->empty()) return false;
  }
  const double share = OpenShare(request);
  const size_t count = attempt.slots.size();
  std::atomic<size_t> opened = 0;
  WorkerPool::Shared().ParallelFor(count, [&](size_t k) {
    OpenedSlot& slot = attempt.slots[k];
    if (stopper.stopped() || left_out.count(k) || slot.source) {
      stopper.Report(share * static_cast<double>(++opened) / static_cast<double>(count));
      return;
    }
    slot.source = own_files ? OpenSafely(
                                  [&slot, whole_decodes](const std::string& path) {
                                    return OpenFileSource(path, &slot.reason, whole_decodes);
                                  },
                                  slot.picture->path)
                            : OpenSafely(request.open, slot.picture->path);
    if (slot.source) NoteExtent(slot);
    stopper.Report(share * static_cast<double>(++opened) / static_cast<double>(count));
  });
  if (plan.blend_by_alpha) {
    for (OpenedSlot& slot : attempt.slots) {
      if (slot.source) slot.source->BlendByAlpha();
    }
  }
  return !stopper.stopped();
}

void RenderCaptions(const StripRequest& request, Color background, Attempt& attempt) {
  if (!request.caption) return;
  int64_t tallest = 0;
  for (const OpenedSlot& slot : attempt.slots) tallest = std::max(tallest, slot.extent.height);
  const CaptionStyle style{CaptionFontPixels(tallest), CaptionInk(background)};
  for (OpenedSlot& slot : attempt.slots) {
    if (!slot.source || slot.picture->legend.empty()) continue;
    std::optional<Image> caption;
    try {
      caption = FitCaption(request.caption(slot.picture->legend, slot.extent.width, style),
                           slot.extent.width);
    } catch (...) {
      // A caption that cannot be rendered is left out; the image stays.
    }
    if (!caption) continue;
    slot.extent.caption_width = caption->width();
    slot.extent.caption_height = caption->height();
    slot.caption = WholeImageSource(std::move(*caption));
  }
}

void PlacePieces(const StripPlan& plan, Attempt& attempt) {
  std::vector<PictureExtent> extents;
  for (const OpenedSlot& slot : attempt.slots) extents.push_back(slot.extent);
  attempt.layout = LayOutStrip(plan, extents);
  attempt.failed_midway = std::vector<std::atomic<bool>>(attempt.slots.size());
  // The layout places the drawn pictures in order, and only those.
  size_t k = 0;
  for (const PlacedImage& placed : attempt.layout.images) {
    while (!attempt.slots[k].extent.drawn) ++k;
    attempt.pieces.push_back({k, placed.image, attempt.slots[k].source.get(), 0});
    if (attempt.slots[k].caption) {
      attempt.pieces.push_back({k, placed.caption, attempt.slots[k].caption.get(), 0});
    }
    ++k;
  }
}

// For a writer that asks for rows from several threads within a bounded
// span (the PNG writer's parallel deflate).
bool EncodeRing(Attempt& attempt, const ImageWriter& writer, const std::string& path,
                const ProgressCallback& progress, int* error) {
  const int width = static_cast<int>(attempt.layout.width);
  const int height = static_cast<int>(attempt.layout.height);
  const size_t span = writer.rows_in_flight(width, WorkerPool::Shared().concurrency());
  std::unique_ptr<PixelBands> ring =
      PixelBands::Make((span + kBandRows - 1) / kBandRows + 2, attempt.layout, attempt);
  if (!ring) return false;
  BandPump pump(attempt, *ring);
  RingRows rows(pump, *ring);
  const RowSource source = [&rows](int y, int) { return rows.Row(y); };
  const ProgressCallback stop_on_failure = [&](double done) {
    return !attempt.any_failed.load() && ReportProgress(progress, done);
  };
  return SaveEncodedFile(
      path,
      [&](std::FILE* file) {
        return writer.write_rows(source, width, height, file, stop_on_failure) &&
               !attempt.any_failed.load();
      },
      error);
}

bool EncodeBands(Attempt& attempt, const ImageWriter& writer, const std::string& path,
                 Stopper& stopper, const ProgressCallback& progress, int* error) {
  const int width = static_cast<int>(attempt.layout.width);
  const int height = static_cast<int>(attempt.layout.height);
  std::unique_ptr<PixelBands> bands = PixelBands::Make(2, attempt.layout, attempt);
  if (!bands) return false;
  BandPump pump(attempt, *bands);
  BandStream stream(pump, stopper, bands->count());
  const RowSource source = [&](int top, int count) -> const uint8_t* {
    if (count > kBandRows) return nullptr;
    const std::optional<size_t> buffer = stream.Rows(top, count);
    return buffer ? bands->Rows(*buffer, 0) : nullptr;
  };
  const bool saved = SaveEncodedFile(
      path,
      [&](std::FILE* file) { return writer.write_rows(source, width, height, file, progress); },
      error);
  stream.Abandon();
  return saved && !attempt.any_failed.load();
}

// Reads every file that has not failed to its end, only to learn whether it
// fails: quillon-strip names every failing file at once.
void DrainSources(Attempt& attempt) {
  WorkerPool::Shared().ParallelFor(attempt.pieces.size(), [&](size_t k) {
    PlacedPicture& piece = attempt.pieces[k];
    const bool caption = piece.source != attempt.slots[piece.slot].source.get();
    if (caption || attempt.failed_midway[piece.slot].load()) return;
    const int64_t left = piece.source->height() - piece.rows_drawn;
    if (left <= 0) return;
    std::optional<Image> scratch = Image::Create(piece.source->width(), kBandRows, 32);
    bool ok = scratch.has_value();
    try {
      for (int64_t done = 0; ok && done < left; done += kBandRows) {
        const int count = static_cast<int>(std::min<int64_t>(kBandRows, left - done));
        ok = piece.source->DrawNextRows(*scratch, 0, 0, count);
      }
    } catch (...) {
      ok = false;
    }
    if (!ok) attempt.failed_midway[piece.slot].store(true);
  });
}

// Why slot k's file failed in this attempt, as its decoder said.
std::string FailureReason(const Attempt& attempt, size_t k) {
  const OpenedSlot& slot = attempt.slots[k];
  return slot.source ? slot.source->failure() : slot.reason;
}

// The paths of the files that failed, and why, into the outcome.
void NameFailed(const Attempt& attempt, const LeftOut& left_out, StripOutcome& outcome) {
  outcome.failed.clear();
  outcome.reasons.clear();
  for (size_t k = 0; k < attempt.slots.size(); ++k) {
    const OpenedSlot& slot = attempt.slots[k];
    const auto left = left_out.find(k);
    if (left != left_out.end()) {
      outcome.failed.push_back(slot.picture->path);
      outcome.reasons.push_back(left->second);
    } else if (!slot.source || attempt.failed_midway[k].load()) {
      outcome.failed.push_back(slot.picture->path);
      outcome.reasons.push_back(FailureReason(attempt, k));
    }
  }
}

void LeaveOutFailed(const Attempt& attempt, LeftOut& left_out) {
  for (size_t k = 0; k < attempt.slots.size(); ++k) {
    if (attempt.failed_midway[k].load()) {
      left_out.emplace(k, FailureReason(attempt, k));
    }
  }
}

// The sides that every strip keeps to: JPEG's, and the most that the
// engine's sizes hold.
std::string StripSideProblem(const StripLayout& layout) {
  const bool too_wide = layout.width > kMaxImageSide;
  if (!too_wide && layout.height <= kMaxImageSide) return {};
  return std::to_string(layout.width) + " x " + std::to_string(layout.height) + " is " +
         (too_wide ? "wider" : "higher") + " than the " + std::to_string(kMaxImageSide) +
         " px a strip may be: use " + (too_wide ? "Vertical" : "Horizontal") + ", or fewer images";
}

// A file is written a band at a time, so only the sides and the format's
// own limits bound it.
SizeRule FileSizeRule(const ImageWriter* writer) {
  return [writer](const StripLayout& layout) {
    std::string problem = StripSideProblem(layout);
    if (problem.empty() && writer != nullptr && writer->size_problem != nullptr) {
      problem = writer->size_problem(layout.width, layout.height);
    }
    return problem;
  };
}

// A canvas is one image buffer.
std::string CanvasSizeProblem(const StripLayout& layout) {
  std::string problem = StripSideProblem(layout);
  if (problem.empty() && !ImageByteCount(layout.width, layout.height, 32)) {
    problem = std::to_string(layout.width) + " x " + std::to_string(layout.height) +
              " is more than the " + std::to_string((kMaxWholeDecodePixels + 1) >> 20) +
              " Mpx that one picture in memory may hold";
  }
  return problem;
}

// What one attempt's sink did.
enum class SinkEnd { kDone, kStopped, kFailedMidway, kWriteFailed };

using Sink = std::function<SinkEnd(Attempt& attempt, Stopper& stopper, StripOutcome& outcome)>;

// Opens, lays out and hands the attempt to `sink`, again without the files
// that fail midway until one attempt gets through.
StripOutcome RunAttempts(const StripPlan& plan, const StripRequest& request,
                         WholeDecodes whole_decodes, const SizeRule& rule, const Sink& sink) {
  Stopper stopper(request.progress);
  LeftOut left_out;
  StripOutcome outcome;
  while (true) {
    Attempt attempt;
    if (!OpenSlots(plan, request, whole_decodes, left_out, rule, stopper, attempt,
                   &outcome.refusal)) {
      outcome.kind =
          outcome.refusal.empty() ? StripOutcome::Kind::kStopped : StripOutcome::Kind::kRefused;
      return outcome;
    }
    RenderCaptions(request, plan.background, attempt);
    PlacePieces(plan, attempt);
    outcome.layout = attempt.layout;
    bool any_failed = std::any_of(attempt.slots.begin(), attempt.slots.end(),
                                  [](const OpenedSlot& s) { return !s.source; });
    if (request.all_or_nothing && any_failed) {
      DrainSources(attempt);
      NameFailed(attempt, left_out, outcome);
      outcome.kind = StripOutcome::Kind::kFailedFiles;
      return outcome;
    }
    outcome.refusal = rule(attempt.layout);
    if (!outcome.refusal.empty()) {
      outcome.kind = StripOutcome::Kind::kRefused;
      return outcome;
    }
    const SinkEnd end = sink(attempt, stopper, outcome);
    if (end == SinkEnd::kFailedMidway) {
      if (request.all_or_nothing) {
        DrainSources(attempt);
        NameFailed(attempt, left_out, outcome);
        outcome.kind = StripOutcome::Kind::kFailedFiles;
        return outcome;
      }
      LeaveOutFailed(attempt, left_out);
      continue;
    }
    NameFailed(attempt, left_out, outcome);
    outcome.kind = end == SinkEnd::kDone      ? StripOutcome::Kind::kDone
                   : end == SinkEnd::kStopped ? StripOutcome::Kind::kStopped
                                              : StripOutcome::Kind::kWriteFailed;
    return outcome;
  }
}

SinkEnd CanvasSink(Attempt& attempt, Stopper& stopper, double open_share, StripOutcome& outcome) {
  std::optional<Image> canvas = CreateFilledImage(attempt.layout.width, attempt.layout.height,
                                                  attempt.layout.background, &WorkerPool::Shared());
  if (!canvas) return SinkEnd::kWriteFailed;
  DrawCanvas(attempt, *canvas, stopper, open_share);
  if (attempt.any_failed.load()) return SinkEnd::kFailedMidway;
  if (stopper.stopped()) return SinkEnd::kStopped;
  outcome.canvas = std::move(canvas);
  return SinkEnd::kDone;
}

}  // namespace

StripOutcome ComposeStripCanvas(const StripPlan& plan, const StripRequest& request) {
  const double open_share = OpenShare(request);
  // The canvas holds every picture anyway: nothing to gain from parking.
  StripOutcome outcome =
      RunAttempts(plan, request, WholeDecodes::kInMemory, CanvasSizeProblem,
                  [open_share](Attempt& attempt, Stopper& stopper, StripOutcome& out) {
                    return CanvasSink(attempt, stopper, open_share, out);
                  });
  // A canvas that memory refused is a strip that cannot be made.
  if (outcome.kind == StripOutcome::Kind::kWriteFailed) outcome.kind = StripOutcome::Kind::kRefused;
  return outcome;
}

StripOutcome WriteStripFile(const StripPlan& plan, const std::string& path, ImageFormat format,
                            const StripRequest& request) {
  const double open_share = OpenShare(request);
  // A file is written a band at a time: photos that their libraries decode
  // only whole (HEIC, AVIF, JPEG XL, TIFF, turned JPEGs) wait on disk.
  StripOutcome outcome = RunAttempts(
      plan, request, WholeDecodes::kParked, FileSizeRule(FindImageWriter(format)),
      [&](Attempt& attempt, Stopper& stopper, StripOutcome& out) {
        const ProgressCallback writer_progress = [&stopper, open_share](double f) {
          return stopper.Report(open_share + (1.0 - open_share) * f);
        };
        // What the writer takes is the codec table's to say.
        const ImageWriter* writer = FindImageWriter(format);
        if (writer == nullptr) return SinkEnd::kWriteFailed;
        bool saved;
        if (writer->rows_in_flight != nullptr) {
          saved = EncodeRing(attempt, *writer, path, writer_progress, &out.error);
        } else if (writer->write_planes != nullptr && CanPassYccPlanes(attempt)) {
          saved = WriteYccStrip(attempt, writer->write_planes, path, stopper, writer_progress,
                                &out.error);
        } else {
          saved = EncodeBands(attempt, *writer, path, stopper, writer_progress, &out.error);
        }
        if (attempt.any_failed.load()) return SinkEnd::kFailedMidway;
        if (stopper.stopped()) return SinkEnd::kStopped;
        return saved ? SinkEnd::kDone : SinkEnd::kWriteFailed;
      });
  return outcome;
}

}  // namespace quillon
