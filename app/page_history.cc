/*
 * Keeps the page's undo history as pairs of whole-page snapshots on a QUndoStack. A caller takes a
 * snapshot, changes the page, then hands the snapshot to RecordPageChange, which takes a second
 * one and pushes the pair as one command. Undo and redo write one half of the pair back into the
 * page state, the slot views and the option controls. After that they work out the unsaved flag,
 * which rests on the stack's clean mark and on app.clean_layout, and refresh the Edit menu.
 */
#include "app/page_history.h"

#include <QCheckBox>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QUndoStack>

#include "app/app_state.h"
#include "app/slot_board.h"

namespace quillon {
namespace {

// Typing "25" into the margin field changes the margin twice; one Undo
// takes back both.
constexpr int kMarginChangeId = 1;
constexpr char kMarginAction[] = "Change Margin";

// Slot numbers start at 1 and the arrays at 0, so slot 3 uses index 2. Snapshots hold 0 as the
// view handle, so the slot's live handle is carried over the assignment of the record.
void RestoreSlot(App& app, int64_t slot, const SlotSnapshot& snapshot) {
  SlotRecord& record = app.page.Slot(slot);
  const ViewHandle view_handle = record.view;
  record = snapshot.record;
  record.view = view_handle;
  app.slot_draws[static_cast<size_t>(slot - 1)] = snapshot.draws;
  ImageView& view = *app.slot_views[static_cast<size_t>(slot - 1)];
  if (snapshot.picture) {
    view.ShowShared(snapshot.picture, snapshot.layout);
  } else {
    ShowBlank(app, view);
  }
  view.setToolTip(snapshot.tooltip);
  view.setAccessibleDescription(snapshot.description);
  DescribeSlot(app, slot);
}

// The option controls show the page's values; their signals are held, so
// that showing a value is not taken for a new change.
void RestoreOptions(App& app, const PageSnapshot& snapshot) {
  PageState& page = app.page;
  MainWindow& window = *app.main_window;
  page.margin = snapshot.margin;
  page.orientation = snapshot.orientation;
  page.background_color = snapshot.background_color;
  page.blend_transparency = snapshot.blend_transparency;
  {
    const QSignalBlocker hold(window.margin_spin());
    window.margin_spin()->setValue(static_cast<int>(snapshot.margin));
  }
  {
    // Checking one radio button can uncheck the other, so both must be silent before either is
    // set.
    const QSignalBlocker hold_h(window.horizontal_option());
    const QSignalBlocker hold_v(window.vertical_option());
    const bool vertical = snapshot.orientation == StripOrientation::kVertical;
    window.vertical_option()->setChecked(vertical);
    window.horizontal_option()->setChecked(!vertical);
  }
  window.SetBackgroundColor(snapshot.background_color);
  {
    const QSignalBlocker hold(window.blend_check());
    window.blend_check()->setChecked(snapshot.blend_transparency);
  }
}

// Back at the page that was saved nothing is unsaved; any other page is
// unsaved when it would make another strip than the one saved (or begun
// anew), or when it was unsaved when it was made.
void RestoreUnsavedFlag(App& app, const PageSnapshot& snapshot) {
  if (app.history->isClean()) {
    app.page.unsaved_flag = 0;
    return;
  }
  // The layout is computed from the page in `app`, so the snapshot must already be restored here.
  const bool other_strip = LayOutStrip(app) != app.clean_layout;
  app.page.unsaved_flag = (other_strip || snapshot.unsaved_flag != 0) ? 1 : 0;
}

// Slots beyond the end of the snapshot are left as they are. The unsaved flag is not restored
// here; RestoreUnsavedFlag sets it afterwards.
void RestoreSnapshot(App& app, const PageSnapshot& snapshot) {
  for (int64_t n = 1; app.page.IsSlotNumber(n); ++n) {
    if (static_cast<size_t>(n) > snapshot.slots.size()) break;
    RestoreSlot(app, n, snapshot.slots[static_cast<size_t>(n - 1)]);
  }
  RestoreOptions(app, snapshot);
}

class PageChange : public QUndoCommand {
 public:
  PageChange(App& app, PageSnapshot before, PageSnapshot after, const QString& action)
      : QUndoCommand(action), app_(app), before_(std::move(before)), after_(std::move(after)) {}

  // The change has been made when it is recorded: the first redo, which
  // QUndoStack::push asks for, finds it done.
  void redo() override {
    if (first_redo_) {
      first_redo_ = false;
      return;
    }
    RestoreSnapshot(app_, after_);
  }
  void undo() override { RestoreSnapshot(app_, before_); }
  // Commands with id -1 are not merged by QUndoStack, so other changes stay separate steps.
  int id() const override { return text() == kMarginAction ? kMarginChangeId : -1; }
  bool mergeWith(const QUndoCommand* other) override {
    // QUndoStack offers only a command with the same id, which makes the cast valid. `before_`
    // stays: margin 10 to 2 followed by 2 to 25 becomes 10 to 25.
    after_ = static_cast<const PageChange*>(other)->after_;
    return true;
  }

  const PageSnapshot& before() const { return before_; }
  const PageSnapshot& after() const { return after_; }

 private:
  App& app_;
  PageSnapshot before_;
  PageSnapshot after_;
  bool first_redo_ = true;
};

// The cast relies on the stack holding nothing but PageChange commands. Callers check canUndo() or
// canRedo() first, so that `index` is in range.
const PageChange* ChangeAt(const App& app, int index) {
  return static_cast<const PageChange*>(app.history->command(index));
}

// The Edit menu names the change each item would take back or make again.
void ShowEditMenu(App& app) {
  const QUndoStack& history = *app.history;
  app.main_window->SetEditItems(history.canUndo() ? history.undoText().toStdString() : "",
                                history.canRedo() ? history.redoText().toStdString() : "");
}

}  // namespace

bool PageSnapshot::SamePage(const PageSnapshot& other) const {
  // Pictures compare by pointer, so a newly decoded copy of the same image counts as a change.
  return slots == other.slots && margin == other.margin && orientation == other.orientation &&
         background_color == other.background_color &&
         blend_transparency == other.blend_transparency;
}

PageSnapshot TakeSnapshot(const App& app) {
  PageSnapshot snapshot;
  const PageState& page = app.page;
  for (int64_t n = 1; page.IsSlotNumber(n) && static_cast<size_t>(n) <= app.slot_views.size();
       ++n) {
    const ImageView& view = *app.slot_views[static_cast<size_t>(n - 1)];
    SlotSnapshot slot{
        page.Slot(n),       static_cast<bool>(app.slot_draws[static_cast<size_t>(n - 1)]),
        view.owned_image(), view.layout_size(),
        view.toolTip(),     view.accessibleDescription()};
    // Cleared so that a different view handle alone does not make two snapshots differ.
    slot.record.view = 0;
    snapshot.slots.push_back(std::move(slot));
  }
  snapshot.margin = page.margin;
  snapshot.orientation = page.orientation;
  snapshot.background_color = page.background_color;
  snapshot.blend_transparency = page.blend_transparency;
  snapshot.unsaved_flag = page.unsaved_flag;
  return snapshot;
}

void RecordPageChange(App& app, const PageSnapshot& before, const QString& action) {
  PageSnapshot after = TakeSnapshot(app);
  if (after.SamePage(before)) return;
  // The stack takes ownership, drops any undone changes and may delete this command at once by
  // merging it, so no pointer to it is kept.
  app.history->push(new PageChange(app, before, std::move(after), action));
  ShowEditMenu(app);
}

void UndoPageChange(App& app) {
  QUndoStack& history = *app.history;
  if (!history.canUndo()) return;
  // index() is the position of the next redo, so with three changes done the last is at 2. It is
  // read first because undo() moves the index.
  const PageSnapshot before = ChangeAt(app, history.index() - 1)->before();
  history.undo();
  RestoreUnsavedFlag(app, before);
  ShowEditMenu(app);
}

void RedoPageChange(App& app) {
  QUndoStack& history = *app.history;
  if (!history.canRedo()) return;
  // The change about to be redone stands at index() itself, until redo() moves past it.
  const PageSnapshot after = ChangeAt(app, history.index())->after();
  history.redo();
  RestoreUnsavedFlag(app, after);
  ShowEditMenu(app);
}

void MarkPageClean(App& app) {
  app.history->setClean();
  app.clean_layout = LayOutStrip(app);
}

// The stack's clean mark stays where it was, so undoing back to that point still clears the
// unsaved flag.
void MarkPageBegunAnew(App& app) { app.clean_layout = LayOutStrip(app); }

}  // namespace quillon
