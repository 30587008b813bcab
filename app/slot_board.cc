#include "app/slot_board.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QCursor>
#include <QMenu>
#include <QMimeData>
#include <QObject>
#include <QScreen>
#include <QScrollArea>
#include <QThreadPool>
#include <QWindow>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "app/accessible_roles.h"
#include "app/app_state.h"
#include "app/damage_notes.h"
#include "app/long_work.h"
#include "app/page_history.h"
#include "app/paste.h"
#include "app/save_page.h"
#include "page/slot_files.h"
#include "page/strip_layout.h"

namespace quillon {
namespace {

struct SlotMenuEntry {
  int command;
  const char* text;
};

constexpr SlotMenuEntry kSlotMenuEntries[] = {
    {kCmdInformations, "Informations"},
    {kCmdLegend, "Legend"},
    {kCmdLoadImages, "Load Images..."},
    {kCmdPaste, "Paste"},
    {kCmdNone, nullptr},  // separator
    {kCmdDelete, "Delete"},
};

constexpr char kSlotDescription[] =
    "Drop image files here. Enter opens the slot menu; Left and Right go to the neighbouring "
    "slots, Ctrl+Left and Ctrl+Right swap this image with its neighbour's, Delete empties "
    "the slot and F2 edits its legend.";

// A slot's tooltip: its file, and what the reader said of it when the file
// is damaged or did not load.
QString SlotTooltip(const std::string& path, const std::optional<std::string>& damage) {
  return QString::fromStdString(damage ? path + "\n" + *damage : path);
}

ImageView* SlotView(App& app, int64_t slot) {
  return app.slot_views[static_cast<size_t>(slot - 1)];
}

void MarkUnsavedIfChanged(App& app, const StripLayout& before) {
  if (LayOutStrip(app) != before) app.page.unsaved_flag = 1;
}

// Delete can empty only a slot that holds a file.
void EnableDelete(App& app, bool enabled) {
  for (QAction* action : app.slot_menu->actions()) {
    if (action->data().toInt() == kCmdDelete) action->setEnabled(enabled);
  }
}

void DeleteSlotFile(App& app, int64_t slot) {
  if (app.page.Slot(slot).path.empty()) return;
  const PageSnapshot before = TakeSnapshot(app);
  ImageView* view = SlotView(app, slot);
  ShowBlank(app, *view);
  view->setToolTip(QString());
  view->setAccessibleDescription(kSlotDescription);
  DeleteSlot(app.page, slot);
  app.slot_draws[static_cast<size_t>(slot - 1)] = false;
  app.page.unsaved_flag = 1;
  app.main_window->SetStatusText(0, "Image #" + std::to_string(slot) + " deleted");
  DescribeSlot(app, slot);
  RecordPageChange(app, before, "Delete Image");
}

void EditLegend(App& app, int64_t slot) {
  const std::string text =
      app.desktop.AskText(app.main_window.get(), "Text to print",
                          "Write Text to print below for this image", app.page.Slot(slot).legend);
  // A legend prints under its image, so a new one on a drawn file is a new
  // strip.
  const StripLayout before = LayOutStrip(app);
  const PageSnapshot page_before = TakeSnapshot(app);
  SetLegend(app.page, slot, text);
  DescribeSlot(app, slot);
  MarkUnsavedIfChanged(app, before);
  RecordPageChange(app, page_before, "Edit Legend");
}

// "Loading " and the last part of the path: the dialog is too narrow for a
// whole path.
std::string LoadingText(const std::string& text) {
  return "Loading " + std::filesystem::path(text).filename().string();
}

// Thumbnails are made for the screen the board is on: a 2x screen gets
// twice the pixels in the same tile.
int ThumbnailPixels(const App& app) {
  const qreal ratio = std::max<qreal>(1.0, app.main_window->devicePixelRatioF());
  return static_cast<int>(std::lround(app.page.tile_size * ratio));
}

// The thumbnail's size on the board, whatever screen it was made for: that
// of a thumbnail made for a 1x screen, or a small icon's own size.
QSize LayoutSize(const App& app, const Image& thumbnail, const SlotRecord& record) {
  if (thumbnail.blend_by_alpha() && thumbnail.width() == record.width &&
      thumbnail.height() == record.height) {
    return QSize();
  }
  const auto [width, height] = ThumbnailSize(record.width, record.height, app.page.tile_size);
  if (width == thumbnail.width() && height == thumbnail.height()) return QSize();
  return QSize(static_cast<int>(width), static_cast<int>(height));
}

enum class Applied { kLoaded, kFailed };

// Puts a decoded file into its slot with the view, tooltip and status text
// of a single load. A file that failed shows why in the second status
// field, and in the tooltip of a slot that shows no picture (one that
// still shows the picture it had keeps that picture's tooltip).
Applied ApplyDecoded(App& app, int64_t slot, const std::string& text, DecodedSlotFile decoded) {
  const std::string reason = decoded.reason;
  const bool drew = app.slot_draws[static_cast<size_t>(slot - 1)];
  LoadOutcome outcome = ApplySlotFile(app.page, slot, text, std::move(decoded));
  const bool draws = outcome.loaded() && outcome.thumbnail;
  app.slot_draws[static_cast<size_t>(slot - 1)] = draws;
  if (!draws) {
    app.main_window->SetStatusText(0, LoadFailureText({text}));
    app.main_window->SetStatusText(1, reason);
    if (!drew && !reason.empty()) SlotView(app, slot)->setToolTip(SlotTooltip(text, reason));
    DescribeSlot(app, slot);
    return Applied::kFailed;
  }
  ImageView* view = SlotView(app, slot);
  const QSize layout = LayoutSize(app, *outcome.thumbnail, app.page.Slot(slot));
  view->ShowOwned(std::move(*outcome.thumbnail), layout);
  const std::optional<std::string> damage = TakeDamageNote(text);
  view->setToolTip(SlotTooltip(text, damage));
  view->setAccessibleDescription(QString(kSlotDescription) +
                                 (damage ? " " + QString::fromStdString(*damage) : QString()));
  app.main_window->SetStatusText(0, "Image: " + text + " Loaded");
  DescribeSlot(app, slot);
  return Applied::kLoaded;
}

void LoadIntoSlot(App& app, int64_t slot, const std::string& text) {
  // The worker decodes and scales into its own result; only this thread
  // touches the page, once the worker is done.
  DecodedSlotFile decoded;
  const int tile_size = ThumbnailPixels(app);
  const ImageLoader& load = app.work.load;
  const WorkEnd end = RunLongWork(
      app.main_window.get(), WorkDialog{LoadingText(text), false},
      [&load, &decoded, &text, tile_size](const ProgressCallback&, const std::atomic<bool>&) {
        decoded = DecodeSlotFileOrFail(text, tile_size, load);
      });
  // A decoder cannot be stopped half-way, so Cancel waits for it and then
  // drops what it made: the slot keeps its file, its picture and its
  // tooltip, and the status bar its text.
  if (end == WorkEnd::kCancelled) return;
  const StripLayout before = LayOutStrip(app);
  // The failed file takes away what the slot drew, if anything.
  if (ApplyDecoded(app, slot, text, std::move(decoded)) == Applied::kLoaded) {
    app.page.unsaved_flag = 1;
  } else {
    MarkUnsavedIfChanged(app, before);
  }
}

std::string LeftOutText(size_t count) {
  return "Error - " + std::to_string(count) + (count == 1 ? " image" : " images") +
         " left out: no slot after slot 25";
}

// Files that the workers have decoded, waiting for the GUI thread to put
// them into their slots. Shared with the calls posted to the GUI thread,
// which may come after the load has ended: they then find it closed.
struct EndedFiles {
  std::mutex mutex;
  std::vector<std::pair<size_t, DecodedSlotFile>> waiting;
  bool closed = false;  // read and written on the GUI thread only
};

// One load of several files, as the GUI thread fills the page from it.
struct SeveralLoad {
  App& app;
  const std::vector<int64_t>& targets;
  const std::vector<std::string>& paths;
  bool any_loaded = false;
  std::optional<std::string> failure;
  std::string failure_reason;  // why that file failed
  size_t last_loaded = 0;      // in slot order, when any_loaded
  size_t first_failed = 0;     // in slot order, when failure is set

  void ApplyWaiting(EndedFiles& files) {
    std::vector<std::pair<size_t, DecodedSlotFile>> ended;
    {
      std::lock_guard<std::mutex> lock(files.mutex);
      ended.swap(files.waiting);
    }
    for (auto& [i, decoded] : ended) Apply(i, std::move(decoded));
  }

  void Apply(size_t i, DecodedSlotFile decoded) {
    const int64_t slot = targets[i];
    const std::string reason = decoded.reason;
    if (ApplyDecoded(app, slot, paths[i], std::move(decoded)) == Applied::kLoaded) {
      last_loaded = any_loaded ? std::max(last_loaded, i) : i;
      any_loaded = true;
    } else if (!failure || i < first_failed) {
      // Files end in any order; the text names the first that failed in
      // slot order, as when they were put in one after another.
      failure = LoadFailureText({paths[i]});
      failure_reason = reason;
      first_failed = i;
    }
  }
};

// Several files decode at once on the shared pool, each into its own
// result, and each goes into its slot on this thread as soon as it has
// ended, while the dialog keeps counting. Cancel stops the files not yet
// begun; those that had decoded are kept. The files go into `targets` in
// order; those beyond the last target are left out.
void LoadSeveralIntoSlots(App& app, const std::vector<int64_t>& targets,
                          const std::vector<std::string>& paths) {
  const size_t taken = std::min(paths.size(), targets.size());
  const std::vector<std::string> taken_paths(paths.begin(), paths.begin() + taken);
  const int tile_size = ThumbnailPixels(app);
  const ImageLoader& load = app.work.load;
  const StripLayout before = LayOutStrip(app);
  SeveralLoad several{app, targets, paths, false, std::nullopt, {}, 0};
  auto files = std::make_shared<EndedFiles>();
  QObject* gui = app.main_window.get();
  const FileDecoded ended = [files, gui, &several](size_t i, DecodedSlotFile decoded) {
    {
      std::lock_guard<std::mutex> lock(files->mutex);
      files->waiting.emplace_back(i, std::move(decoded));
    }
    QMetaObject::invokeMethod(
        gui,
        [files, &several] {
          if (!files->closed) several.ApplyWaiting(*files);
        },
        Qt::QueuedConnection);
  };
  RunLongWork(app.main_window.get(), WorkDialog{"", true, static_cast<int>(taken)},
              [&](const ProgressCallback& progress, const std::atomic<bool>& cancelled) {
                DecodeSlotFilesAsTheyEnd(taken_paths, tile_size, load, ended, [&](size_t done) {
                  ReportProgress(progress, static_cast<double>(done) / taken);
                  return !cancelled.load();
                });
              });
  // The workers are done: whatever they left is put in now.
  several.ApplyWaiting(*files);
  files->closed = true;
  if (several.any_loaded) {
    app.page.unsaved_flag = 1;
  } else {
    MarkUnsavedIfChanged(app, before);
  }
  // The status bar ends on what the user most needs to know: files that
  // found no slot, else the first file that failed, else the last loaded.
  if (taken < paths.size()) {
    app.main_window->SetStatusText(0, LeftOutText(paths.size() - taken));
  } else if (several.failure) {
    app.main_window->SetStatusText(0, *several.failure);
    app.main_window->SetStatusText(1, several.failure_reason);
  } else if (several.any_loaded) {
    // Files end in any order; the text names the last slot filled.
    app.main_window->SetStatusText(0, "Image: " + paths[several.last_loaded] + " Loaded");
  }
}

// Decodes the drawn slots' files again for the screen the board is now on,
// on a pool thread, and shows each new thumbnail as it ends; the page and
// its records stay as they are. A slot given another file meanwhile keeps
// that one.
void RemakeThumbnails(App& app) {
  std::vector<int64_t> slots;
  std::vector<std::string> paths;
  for (int64_t n = 1; app.page.IsSlotNumber(n); ++n) {
    if (!app.slot_draws[static_cast<size_t>(n - 1)]) continue;
    slots.push_back(n);
    paths.push_back(app.page.Slot(n).path);
  }
  const int64_t remake = ++*app.thumbnail_remake;
  if (slots.empty()) return;
  const std::weak_ptr<int64_t> current = app.thumbnail_remake;
  App* owner = &app;
  const FileDecoded ended = [=](size_t i, DecodedSlotFile decoded) {
    auto thumbnail = std::make_shared<DecodedSlotFile>(std::move(decoded));
    QMetaObject::invokeMethod(
        qApp,
        [=] {
          const std::shared_ptr<int64_t> now = current.lock();
          if (!now || *now != remake || !thumbnail->thumbnail) return;
          App& app = *owner;
          const int64_t slot = slots[i];
          if (app.page.Slot(slot).path != paths[i] || !app.slot_draws[slot - 1]) return;
          const QSize layout = LayoutSize(app, *thumbnail->thumbnail, app.page.Slot(slot));
          SlotView(app, slot)->ShowOwned(std::move(*thumbnail->thumbnail), layout);
        },
        Qt::QueuedConnection);
  };
  const int pixels = ThumbnailPixels(app);
  const ImageLoader load = app.work.load;
  QThreadPool::globalInstance()->start([paths, pixels, load, ended] {
    DecodeSlotFilesAsTheyEnd(paths, pixels, load, ended, nullptr);
  });
}

// Paths one per line, as a drop of several files gives them.
std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (true) {
    const size_t end = text.find('\n', start);
    lines.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) return lines;
    start = end + 1;
  }
}

void ScrollToSlot(App& app, int64_t slot) {
  // With the margins beside it, as the board shows slot 1 at the start.
  const int margin = static_cast<int>(app.page.margin);
  app.main_window->slot_board()->ensureWidgetVisible(SlotView(app, slot), margin, 0);
}

void ShowPicture(App& app, ImageView& view, const std::shared_ptr<const Image>& picture,
                 QSize layout) {
  if (picture) return view.ShowShared(picture, layout);
  ShowBlank(app, view);
}

// The board is one stop of the Tab key: only one slot takes the focus by
// Tab, and the arrow keys, Home and End move within the board.
void MakeTabStop(App& app, int64_t slot) {
  for (int64_t n = 1; n <= static_cast<int64_t>(app.slot_views.size()); ++n) {
    SlotView(app, n)->setFocusPolicy(n == slot ? Qt::StrongFocus : Qt::ClickFocus);
  }
}

// A click gives a slot the focus too; Tab comes back to that slot.
void FollowFocus(App& app, QWidget* now) {
  const auto found = std::find(app.slot_views.begin(), app.slot_views.end(), now);
  if (found == app.slot_views.end()) return;
  MakeTabStop(app, found - app.slot_views.begin() + 1);
}

void FocusSlot(App& app, int64_t slot) {
  MakeTabStop(app, slot);
  SlotView(app, slot)->setFocus(Qt::OtherFocusReason);
  ScrollToSlot(app, slot);
}

// The files go into `targets` in order, as one change of the page; the
// focus goes to the slot that received the first file.
void LoadIntoTargets(App& app, const std::vector<int64_t>& targets,
                     const std::vector<std::string>& paths) {
  if (paths.empty()) return;
  if (targets.empty()) {
    app.main_window->SetStatusText(0, LeftOutText(paths.size()));
    return;
  }
  const PageSnapshot before = TakeSnapshot(app);
  // Only what the readers say of this load marks a file damaged.
  for (const std::string& path : paths) TakeDamageNote(path);
  if (paths.size() == 1) {
    LoadIntoSlot(app, targets.front(), paths.front());
  } else {
    LoadSeveralIntoSlots(app, targets, paths);
  }
  RecordPageChange(app, before, paths.size() == 1 ? "Load Image" : "Load Images");
  FocusSlot(app, targets.front());
}

// Slot `first` and every slot after it.
std::vector<int64_t> SlotsFrom(const App& app, int64_t first) {
  std::vector<int64_t> targets;
  for (int64_t n = first; app.page.IsSlotNumber(n); ++n) targets.push_back(n);
  return targets;
}

// The slots that draw nothing, in order; a file that failed to load leaves
// its slot free for another.
std::vector<int64_t> EmptySlots(const App& app) {
  std::vector<int64_t> targets;
  for (int64_t n = 1; app.page.IsSlotNumber(n); ++n) {
    if (!app.slot_draws[static_cast<size_t>(n - 1)]) targets.push_back(n);
  }
  return targets;
}

void LoadFiles(App& app, int64_t first, const std::vector<std::string>& paths) {
  if (paths.empty() || !app.page.IsSlotNumber(first)) return;
  LoadIntoTargets(app, SlotsFrom(app, first), paths);
}

std::vector<std::string> ChooseFiles(App& app) {
  return app.desktop.ChooseOpenFiles(app.main_window.get(), "Load Images");
}

int RunSlotMenu(App& app, int64_t slot, const QPoint& at) {
  app.page.context_slot = slot;
  EnableDelete(app, !app.page.Slot(slot).path.empty());
  QAction* chosen = app.desktop.PopUpMenu(*app.slot_menu, at);
  // The menu is modal, so the command still refers to this slot.
  return chosen ? chosen->data().toInt() : kCmdNone;
}

}  // namespace

void CreateSlotViews(App& app) {
  PageState& page = app.page;
  QWidget* inner = app.main_window->board_inner();
  const EventSink& sink = app.sink;
  int64_t x = page.margin;
  for (int64_t n = 1; n <= page.slot_count; ++n) {
    auto* view = new ImageView(kFirstSlotViewHandle + n - 1, inner);
    // Before anything asks for its accessible interface, which Qt keeps.
    GiveAccessibleRole(view, QAccessible::ListItem);
    view->move(static_cast<int>(x), static_cast<int>(page.margin));
    ShowBlank(app, *view);
    view->setAcceptDrops(true);
    view->setAccessibleDescription(kSlotDescription);
    view->set_sink(sink);
    view->show();
    page.Slot(n).view = view->handle();
    app.slot_views.push_back(view);
    app.slot_draws.push_back(false);
    x += page.tile_size + page.margin;
  }
  for (int64_t n = 1; n <= page.slot_count; ++n) DescribeSlot(app, n);
  // The page as it starts is the one quitting cannot lose.
  app.clean_layout = LayOutStrip(app);
  QObject::connect(qApp, &QApplication::focusChanged, app.main_window.get(),
                   [&app](QWidget*, QWidget* now) { FollowFocus(app, now); });
  FocusSlot(app, 1);
  if (QWindow* window = app.main_window->windowHandle()) {
    QObject::connect(window, &QWindow::screenChanged, app.main_window.get(),
                     [&app] { RemakeThumbnailsForScreen(app); });
  }
}

void BuildSlotMenu(App& app) {
  app.slot_menu = new QMenu(app.main_window.get());
  for (const SlotMenuEntry& entry : kSlotMenuEntries) {
    if (!entry.text) {
      app.slot_menu->addSeparator();
      continue;
    }
    app.slot_menu->addAction(entry.text)->setData(entry.command);
  }
}

void LoadStartupFiles(App& app, const std::vector<std::string>& paths) {
  // No file, a folder and an empty file are all ignored without a word.
  std::vector<std::string> usable;
  for (const std::string& path : paths) {
    if (PathSize(path) > 0) usable.push_back(path);
  }
  LoadFiles(app, 1, usable);
}

void OnSlotFileDrop(App& app, ViewHandle view, const std::string& text) {
  const int64_t slot = FindSlotByView(app.page, view);
  if (slot == 0) return;
  LoadFiles(app, slot, SplitLines(text));
}

void AddImages(App& app) {
  const std::vector<std::string> paths = ChooseFiles(app);
  LoadIntoTargets(app, EmptySlots(app), paths);
}

void OnSlotDragStart(App& app, ViewHandle view) {
  // Only a slot view can start a move: a drag from the corner icon or the
  // preview would otherwise empty the slot it ends on.
  const int64_t slot = FindSlotByView(app.page, view);
  if (slot == 0) return;
  app.page.drag_source = view;
  app.desktop.RunInternalDrag(SlotView(app, slot));
}

void OnSlotPrivateDrop(App& app, ViewHandle view) {
  const int64_t target = FindSlotByView(app.page, view);
  const int64_t source = FindSlotByView(app.page, app.page.drag_source);
  if (target == 0 || source == 0) return;
  app.page.drop_target = view;
  // A drag that ends where it began is no move: the slot keeps its file and
  // its picture.
  if (source == target) return;
  const StripLayout before = LayOutStrip(app);
  const PageSnapshot page_before = TakeSnapshot(app);
  SlotView(app, target)->TakePictureOf(*SlotView(app, source));
  ShowBlank(app, *SlotView(app, source));
  MoveSlot(app.page, source, target);
  app.slot_draws[static_cast<size_t>(target - 1)] = app.slot_draws[static_cast<size_t>(source - 1)];
  app.slot_draws[static_cast<size_t>(source - 1)] = false;
  DescribeSlot(app, source);
  DescribeSlot(app, target);
  // An empty slot moved onto an empty one, or a file moved past empty slots
  // only, leaves the strip as it was.
  MarkUnsavedIfChanged(app, before);
  RecordPageChange(app, page_before, "Move Image");
}

int OnSlotRightClick(App& app, ViewHandle view) {
  const int64_t slot = FindSlotByView(app.page, view);
  if (slot == 0) return kCmdNone;
  return RunSlotMenu(app, slot, QCursor::pos() - QPoint(1, 1));
}

int OnSlotMenuKey(App& app, ViewHandle view) {
  const int64_t slot = FindSlotByView(app.page, view);
  if (slot == 0) return kCmdNone;
  // No pointer to follow: the menu opens at the slot's top-left corner.
  ScrollToSlot(app, slot);
  return RunSlotMenu(app, slot, SlotView(app, slot)->mapToGlobal(QPoint(0, 0)));
}

void FocusNeighbourSlot(App& app, ViewHandle view, int step) {
  const int64_t slot = FindSlotByView(app.page, view);
  const int64_t next = slot + step;
  if (slot == 0 || !app.page.IsSlotNumber(next)) return;
  FocusSlot(app, next);
}

void FocusEndSlot(App& app, bool last) { FocusSlot(app, last ? app.page.slot_count : 1); }

void MoveSlotToNeighbour(App& app, ViewHandle view, int step) {
  const int64_t slot = FindSlotByView(app.page, view);
  const int64_t next = slot + step;
  if (slot == 0 || !app.page.IsSlotNumber(next)) return;
  // The two images change places: moving one place along discards nothing.
  const StripLayout before = LayOutStrip(app);
  const PageSnapshot page_before = TakeSnapshot(app);
  SwapSlots(app.page, slot, next);
  ImageView& here = *SlotView(app, slot);
  ImageView& there = *SlotView(app, next);
  const std::shared_ptr<const Image> here_picture = here.owned_image();
  const std::shared_ptr<const Image> there_picture = there.owned_image();
  const QSize here_layout = here.layout_size();
  const QSize there_layout = there.layout_size();
  const QString here_tip = here.toolTip();
  const QString here_description = here.accessibleDescription();
  ShowPicture(app, here, there_picture, there_layout);
  ShowPicture(app, there, here_picture, here_layout);
  here.setToolTip(there.toolTip());
  there.setToolTip(here_tip);
  here.setAccessibleDescription(there.accessibleDescription());
  there.setAccessibleDescription(here_description);
  const bool draws_here = app.slot_draws[static_cast<size_t>(slot - 1)];
  app.slot_draws[static_cast<size_t>(slot - 1)] = app.slot_draws[static_cast<size_t>(next - 1)];
  app.slot_draws[static_cast<size_t>(next - 1)] = draws_here;
  DescribeSlot(app, slot);
  DescribeSlot(app, next);
  MarkUnsavedIfChanged(app, before);
  RecordPageChange(app, page_before, "Move Image");
  // The focus goes with the image, so that repeated keys carry it further.
  FocusSlot(app, next);
}

void DeleteFocusedSlot(App& app, ViewHandle view) {
  const int64_t slot = FindSlotByView(app.page, view);
  if (slot != 0) DeleteSlotFile(app, slot);
}

void PasteIntoSlot(App& app, ViewHandle view) {
  const int64_t slot = FindSlotByView(app.page, view);
  const QMimeData* data = QGuiApplication::clipboard()->mimeData();
  if (slot == 0 || !data) return;
  LoadFiles(app, slot, PastedPaths(*data));
}

void EditFocusedLegend(App& app, ViewHandle view) {
  const int64_t slot = FindSlotByView(app.page, view);
  if (slot != 0) EditLegend(app, slot);
}

void OnSlotMenuCommand(App& app, int command) {
  const int64_t slot = app.page.context_slot;
  if (!app.page.IsSlotNumber(slot)) return;
  if (command == kCmdInformations) {
    app.desktop.ShowMessage(app.main_window.get(), "Informations", SlotInformation(app.page, slot));
  } else if (command == kCmdLegend) {
    EditLegend(app, slot);
  } else if (command == kCmdDelete) {
    DeleteSlotFile(app, slot);
  } else if (command == kCmdLoadImages) {
    LoadFiles(app, slot, ChooseFiles(app));
  } else if (command == kCmdPaste) {
    PasteIntoSlot(app, app.page.Slot(slot).view);
  }
}

void NewPage(App& app) {
  const PageSnapshot before = TakeSnapshot(app);
  for (ImageView* view : app.slot_views) ShowBlank(app, *view);
  ResetPage(app.page);
  app.slot_draws.assign(app.slot_draws.size(), false);
  for (int64_t n = 1; app.page.IsSlotNumber(n); ++n) DescribeSlot(app, n);
  // The user threw the strip away on purpose: there is nothing left that
  // quitting could lose, until New Page is undone.
  app.page.unsaved_flag = 0;
  RecordPageChange(app, before, "New Page");
  MarkPageBegunAnew(app);
}

StripLayout LayOutStrip(const App& app) {
  const PageState& page = app.page;
  return LayOutStrip(StripPlanOf(page), RecordedExtents(page, [&app](int64_t n) {
                       return static_cast<bool>(app.slot_draws[static_cast<size_t>(n - 1)]);
                     }));
}

void ShowBlank(App& app, ImageView& view) {
  view.ShowBorrowed(app.page.blank_tile ? &*app.page.blank_tile : nullptr);
  view.resize(app.page.tile_size, app.page.tile_size);
}

void DescribeSlot(App& app, int64_t slot) {
  const SlotRecord& record = app.page.Slot(slot);
  std::string name = "Slot " + std::to_string(slot) + ": ";
  if (app.slot_draws[static_cast<size_t>(slot - 1)]) {
    name += std::filesystem::path(record.path).filename().string() + ", " +
            std::to_string(record.width) + " x " + std::to_string(record.height);
  } else {
    name += "empty";
  }
  if (!record.legend.empty()) name += ", legend: " + record.legend;
  SlotView(app, slot)->setAccessibleName(QString::fromStdString(name));
}

void RemakeThumbnailsForScreen(App& app) { RemakeThumbnails(app); }

}  // namespace quillon
