// Undo and Redo for every change of the page: its slots (files, legends,
// thumbnails) and the options that shape the strip. Each change is kept as
// the page before and after it, so that undoing shows the thumbnails it
// kept instead of decoding the files again.
#ifndef QUILLON_APP_PAGE_HISTORY_H_
#define QUILLON_APP_PAGE_HISTORY_H_

#include <QSize>
#include <QString>
#include <memory>
#include <vector>

#include "image/image.h"
#include "page/page_state.h"
#include "page/strip_layout.h"

namespace quillon {

struct App;

// What the board shows of one slot, with the record behind it.
struct SlotSnapshot {
  SlotRecord record;
  bool draws = false;
  std::shared_ptr<const Image> picture;  // nullptr: the blank tile
  QSize layout;  // the picture's size on the board, when made for a 2x screen
  QString tooltip;
  QString description;  // for screen readers; names a damaged file

  bool operator==(const SlotSnapshot&) const = default;
};

struct PageSnapshot {
  std::vector<SlotSnapshot> slots;
  int64_t margin = 0;
  StripOrientation orientation = StripOrientation::kHorizontal;
  Color background_color = 0;
  bool blend_transparency = false;
  int16_t unsaved_flag = 0;

  // The unsaved flag is the result of a change, not part of the page.
  bool SamePage(const PageSnapshot& other) const;
};

PageSnapshot TakeSnapshot(const App& app);

// Records the change that made the page what it is now out of `before`,
// named `action` ("Move Image" gives "Undo Move Image"). A change that left
// the page as it was is not recorded.
void RecordPageChange(App& app, const PageSnapshot& before, const QString& action);

void UndoPageChange(App& app);
void RedoPageChange(App& app);
// The page as it is now is the one on disk: undoing or redoing back to it
// clears the unsaved flag.
void MarkPageClean(App& app);
// The user threw the page away on purpose (New Page): pages that make the
// same strip as the empty one are not unsaved, until the next save.
void MarkPageBegunAnew(App& app);

}  // namespace quillon

#endif  // QUILLON_APP_PAGE_HISTORY_H_
