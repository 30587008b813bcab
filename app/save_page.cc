#include "app/save_page.h"

#include <QCheckBox>
#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "app/app_state.h"
#include "app/caption_image.h"
#include "app/long_work.h"
#include "app/page_history.h"
#include "fileio/durable_save.h"
#include "imagefiles/image_writing.h"
#include "page/strip_engine.h"

namespace quillon {
namespace {

struct SaveEntry {
  const char* extension;
  ImageFormat format;
  const char* other_extension;  // also names this format; nullptr for none
};

// By the index of the dialog's entry.
constexpr std::array<SaveEntry, 3> kSaveEntries = {{
    {".jpg", ImageFormat::Jpeg, ".jpeg"},
    {".png", ImageFormat::Png, nullptr},
    {".bmp", ImageFormat::Bmp, nullptr},
}};

bool EndsWithNoCase(std::string_view text, std::string_view end) {
  if (end.size() > text.size()) return false;
  const std::string_view tail = text.substr(text.size() - end.size());
  return std::equal(tail.begin(), tail.end(), end.begin(), [](char a, char b) {
    return std::tolower(static_cast<unsigned char>(a)) ==
           std::tolower(static_cast<unsigned char>(b));
  });
}

// A name typed with the chosen format's extension keeps it as typed, so that
// an existing file named in full meets the overwrite question; any other name
// gets the extension.
std::string FinalPath(const std::string& typed, const SaveEntry& entry) {
  if (EndsWithNoCase(typed, entry.extension)) return typed;
  if (entry.other_extension && EndsWithNoCase(typed, entry.other_extension)) return typed;
  return typed + entry.extension;
}
constexpr int kDefaultEntry = 1;

std::string DefaultPath(App& app) {
  const std::string name = "Image_" + FormatDateMask(app.desktop.Now(), kSaveStampFormat);
  const std::optional<std::string> pictures = app.desktop.PicturesFolder();
  if (!pictures) return name;
  std::string folder = *pictures;
  if (folder.empty() || folder.back() != '/') folder += '/';
  return folder + name;
}

enum class WriteResult { kWritten, kFailed, kCancelled };

struct StripWritten {
  WriteResult result = WriteResult::kFailed;
  std::vector<std::string> failed;  // files left out of the strip
  int error = 0;                    // why the write failed: an errno value, or 0
  std::string first_reason;         // why failed[0] did not load, if known
  std::string refusal;              // why a strip of its size cannot be saved
};

// Why a save failed, for the status bar's second field beside the status
// text: the system's words, or nothing when no reason is known.
std::string SaveFailureReason(int error) {
  if (error == 0) return {};
  if (error == kNotARegularFile) return "not a regular file";
  if (error == ENOMEM) return "not enough memory";
  return std::strerror(error);
}

// The engine writes the file band by band while the files are decoded.
StripOutcome SaveOnWorker(App& app, const std::string& path, ImageFormat format,
                          const ProgressCallback& progress, const std::atomic<bool>& cancelled) {
  StripRequest request;
  if (app.work.load)
    request.open = SourcesFromLoader(LoadUnlessCancelled(app.work.load, cancelled));
  request.progress = progress;
  request.caption = app.work.caption ? app.work.caption : QtCaptionRenderer();
  return WriteStripFile(StripPlanOf(app.page), path, format, request);
}

// Composes and writes on the worker thread.
StripWritten WriteStrip(App& app, const std::string& path, ImageFormat format) {
  StripOutcome outcome;
  const WorkEnd end =
      RunLongWork(app.main_window.get(), WorkDialog{kSavingText, true},
                  [&app, &path, format, &outcome](const ProgressCallback& progress,
                                                  const std::atomic<bool>& cancelled) {
                    outcome = SaveOnWorker(app, path, format, progress, cancelled);
                  });
  // A write that completed although Cancel came at its very end is a
  // saved file, and is reported as one.
  if (outcome.kind == StripOutcome::Kind::kDone) {
    const std::string first = outcome.reasons.empty() ? "" : outcome.reasons.front();
    return {WriteResult::kWritten, std::move(outcome.failed), 0, first, {}};
  }
  return {end == WorkEnd::kCancelled ? WriteResult::kCancelled : WriteResult::kFailed,
          {},
          outcome.error,
          {},
          outcome.refusal};
}

}  // namespace

std::vector<FileFilter> ParseSavePatterns(std::string_view patterns) {
  std::vector<std::string> pieces;
  size_t start = 0;
  while (start <= patterns.size()) {
    const size_t bar = patterns.find('|', start);
    const size_t end = bar == std::string_view::npos ? patterns.size() : bar;
    pieces.emplace_back(patterns.substr(start, end - start));
    if (bar == std::string_view::npos) break;
    start = bar + 1;
  }
  std::vector<FileFilter> filters;
  for (size_t i = 0; i + 1 < pieces.size(); i += 2) filters.push_back({pieces[i], pieces[i + 1]});
  return filters;
}

int64_t PathSize(const std::string& path) {
  std::error_code error;
  const std::filesystem::file_status status = std::filesystem::status(path, error);
  if (!std::filesystem::exists(status)) return -1;
  if (!std::filesystem::is_regular_file(status)) return -2;
  const auto size = std::filesystem::file_size(path, error);
  return error ? -2 : static_cast<int64_t>(size);
}

bool SavePage(App& app) {
  std::optional<SaveDialogAnswer> answer = app.desktop.ChooseSaveFile(
      app.main_window.get(), "", DefaultPath(app), ParseSavePatterns(kSavePatterns), kDefaultEntry);
  if (!answer || answer->path.empty()) return false;
  const int index =
      answer->filter_index >= 0 && answer->filter_index < 3 ? answer->filter_index : kDefaultEntry;
  const SaveEntry& entry = kSaveEntries[static_cast<size_t>(index)];
  const std::string path = FinalPath(answer->path, entry);
  if (PathSize(path) != -1 &&
      !app.desktop.AskYesNo(app.main_window.get(), "Attention",
                            "A file with this name exist in this folder. Overwrite?")) {
    return false;
  }
  const StripWritten written = WriteStrip(app, path, entry.format);
  const WriteResult result = written.result;
  if (result == WriteResult::kCancelled) {
    app.main_window->SetStatusText(0, kSaveCancelledText);
    return false;
  }
  // A failed write is reported rather than silent, so the user does not
  // believe the strip is on disk; the old file stays as it was.
  if (result == WriteResult::kFailed) {
    app.main_window->SetStatusText(0, "Can't create image file (" + path + ")");
    const std::string reason =
        written.refusal.empty() ? SaveFailureReason(written.error) : written.refusal;
    if (!reason.empty()) app.main_window->SetStatusText(1, reason);
    return false;
  }
  app.page.unsaved_flag = 0;
  MarkPageClean(app);
  // The strip was written without the files that failed; the status names
  // them as a failed drop does, in place of the success.
  if (!written.failed.empty()) {
    app.main_window->SetStatusText(0, LoadFailureText(written.failed));
    if (!written.first_reason.empty()) app.main_window->SetStatusText(1, written.first_reason);
  }
  if (PathSize(path) <= 0 || !app.main_window->show_check()->isChecked()) return true;
  if (written.failed.empty()) app.main_window->SetStatusText(0, "File created: " + path);
  app.desktop.OpenInDefaultApplication(path);
  return true;
}

}  // namespace quillon
