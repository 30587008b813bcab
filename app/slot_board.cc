#include "app/slot_board.h"

#include <QAction>
#include <QCursor>
#include <QMenu>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "app/app_state.h"
#include "app/long_work.h"
#include "app/route_event.h"
#include "app/save_page.h"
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
    {kCmdNone, nullptr},  // separator
    {kCmdDelete, "Delete"},
};

ImageView* SlotView(App& app, int64_t slot) {
  return app.slot_views[static_cast<size_t>(slot - 1)];
}

// What a save would write, as far as the page knows it: the strip engine's
// own layout of the sizes recorded at load. Pages with equal layouts write
// the same strip, so `UnsavedFlag` is set only when a change alters it. A
// file that failed to load takes no space, as in the strip.
StripLayout LayOutStrip(const App& app) {
  const PageState& page = app.page;
  return LayOutStrip(page.margin, page.orientation, page.background_color,
                     RecordedItems(page, [&app](int64_t n) {
                       return static_cast<bool>(app.slot_draws[static_cast<size_t>(n - 1)]);
                     }));
}

void MarkUnsavedIfChanged(App& app, const StripLayout& before) {
  if (LayOutStrip(app) != before) app.page.unsaved_flag = 1;
}

void ShowBlank(App& app, ImageView& view) {
  view.ShowBorrowed(app.page.blank_tile ? &*app.page.blank_tile : nullptr);
  view.resize(app.page.tile_size, app.page.tile_size);
}

// Delete can empty only a slot that holds a file.
void EnableDelete(App& app, bool enabled) {
  for (QAction* action : app.slot_menu->actions()) {
    if (action->data().toInt() == kCmdDelete) action->setEnabled(enabled);
  }
}

void DeleteSlotFile(App& app, int64_t slot) {
  if (app.page.Slot(slot).path.empty()) return;
  ImageView* view = SlotView(app, slot);
  ShowBlank(app, *view);
  view->setToolTip(QString());
  DeleteSlot(app.page, slot);
  app.slot_draws[static_cast<size_t>(slot - 1)] = false;
  app.page.unsaved_flag = 1;
  app.main_window->SetStatusText(0, "Image #" + std::to_string(slot) + " deleted");
}

void EditLegend(App& app, int64_t slot) {
  const std::string text =
      app.desktop.AskText(app.main_window.get(), "Text to print",
                          "Write Text to print below for this image", app.page.Slot(slot).legend);
  // A legend prints under its image, so a new one on a drawn file is a new
  // strip.
  const StripLayout before = LayOutStrip(app);
  SetLegend(app.page, slot, text);
  MarkUnsavedIfChanged(app, before);
}

// "Loading " and the last part of the path: the dialog is too narrow for a
// whole path.
std::string LoadingText(const std::string& text) {
  return "Loading " + std::filesystem::path(text).filename().string();
}

void LoadIntoSlot(App& app, int64_t slot, const std::string& text) {
  // The worker decodes and scales into its own result; only this thread
  // touches the page, once the worker is done.
  DecodedSlotFile decoded;
  const int tile_size = app.page.tile_size;
  const WorkEnd end = RunLongWork(
      app, WorkDialog{LoadingText(text), false},
      [&app, &decoded, &text, tile_size](const ProgressCallback&, const std::atomic<bool>&) {
        decoded = DecodeSlotFile(text, tile_size, app.work.load);
      });
  // A decoder cannot be stopped half-way, so Cancel waits for it and then
  // drops what it made: the slot keeps its file, its picture and its
  // tooltip, and the status bar its text.
  if (end == WorkEnd::kCancelled) return;
  const StripLayout before = LayOutStrip(app);
  LoadOutcome outcome = ApplySlotFile(app.page, slot, text, std::move(decoded));
  app.slot_draws[static_cast<size_t>(slot - 1)] = outcome.loaded() && outcome.thumbnail;
  if (!outcome.loaded() || !outcome.thumbnail) {
    // The failed file takes away what the slot drew, if anything.
    MarkUnsavedIfChanged(app, before);
    app.main_window->SetStatusText(0, "Error - Can't load image " + text);
    return;
  }
  ImageView* view = SlotView(app, slot);
  view->ShowOwned(std::move(*outcome.thumbnail));
  view->setToolTip(QString::fromStdString(text));
  app.page.unsaved_flag = 1;
  app.main_window->SetStatusText(0, "Image: " + text + " Loaded");
}

}  // namespace

void CreateSlotViews(App& app) {
  PageState& page = app.page;
  QWidget* inner = app.main_window->board_inner();
  const EventSink sink = MakeSink(app);
  int64_t x = page.margin;
  for (int64_t n = 1; n <= page.slot_count; ++n) {
    auto* view = new ImageView(kFirstSlotViewHandle + n - 1, inner);
    view->move(static_cast<int>(x), static_cast<int>(page.margin));
    ShowBlank(app, *view);
    view->setAcceptDrops(true);
    view->set_sink(sink);
    view->show();
    page.Slot(n).view = view->handle();
    app.slot_views.push_back(view);
    app.slot_draws.push_back(false);
    x += page.tile_size + page.margin;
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

void LoadStartupFile(App& app, const std::string& path) {
  // No file, a folder and an empty file are all ignored without a word.
  if (PathSize(path) <= 0) return;
  LoadIntoSlot(app, 1, path);
}

void OnSlotFileDrop(App& app, ViewHandle view, const std::string& text) {
  const int64_t slot = FindSlotByView(app.page, view);
  if (slot == 0) return;
  LoadIntoSlot(app, slot, text);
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
  SlotView(app, target)->TakePictureOf(*SlotView(app, source));
  ShowBlank(app, *SlotView(app, source));
  MoveSlot(app.page, source, target);
  app.slot_draws[static_cast<size_t>(target - 1)] = app.slot_draws[static_cast<size_t>(source - 1)];
  app.slot_draws[static_cast<size_t>(source - 1)] = false;
  // An empty slot moved onto an empty one, or a file moved past empty slots
  // only, leaves the strip as it was.
  MarkUnsavedIfChanged(app, before);
}

void OnSlotRightClick(App& app, ViewHandle view) {
  const int64_t slot = FindSlotByView(app.page, view);
  if (slot == 0) return;
  app.page.context_slot = slot;
  EnableDelete(app, !app.page.Slot(slot).path.empty());
  QAction* chosen = app.desktop.PopUpMenu(*app.slot_menu, QCursor::pos() - QPoint(1, 1));
  if (!chosen) return;
  // The menu is modal, so the command still refers to the slot just clicked.
  RouteEvent(app, MenuCommandEvent{chosen->data().toInt()});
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
  }
}

void NewPage(App& app) {
  for (ImageView* view : app.slot_views) ShowBlank(app, *view);
  ResetPage(app.page);
  app.slot_draws.assign(app.slot_draws.size(), false);
  // The user threw the strip away on purpose: there is nothing left that
  // quitting could lose.
  app.page.unsaved_flag = 0;
}

}  // namespace quillon
