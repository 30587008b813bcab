// The slot board: the 25 views, their drops, drags and pop-up menu, the
// start-up file and New Page.
#ifndef QUILLON_APP_SLOT_BOARD_H_
#define QUILLON_APP_SLOT_BOARD_H_

#include <string>
#include <vector>

#include "page/page_state.h"
#include "page/strip_layout.h"

namespace quillon {

struct App;
class ImageView;

void CreateSlotViews(App& app);
void BuildSlotMenu(App& app);
// Loads the command-line files into slots 1 onwards, as a drop on slot 1
// would; paths that name no non-empty file are left out without a word.
void LoadStartupFiles(App& app, const std::vector<std::string>& paths);
// One file loads into the slot; several fill it and the slots after it, in
// their order, decoding side by side.
void OnSlotFileDrop(App& app, ViewHandle view, const std::string& text);
void OnSlotDragStart(App& app, ViewHandle view);
void OnSlotPrivateDrop(App& app, ViewHandle view);
// Show the slot menu, at the pointer or at the focused slot; each gives the
// command picked (kCmdNone when dismissed) for the caller to route.
int OnSlotRightClick(App& app, ViewHandle view);
int OnSlotMenuKey(App& app, ViewHandle view);
void OnSlotMenuCommand(App& app, int command);
// The keyboard's way around the board: the focus to the neighbouring slot
// or to the first or last, the focused slot's content swapped with its
// neighbour's, and Delete and F2 on the focused slot.
void FocusNeighbourSlot(App& app, ViewHandle view, int step);
void FocusEndSlot(App& app, bool last);
void MoveSlotToNeighbour(App& app, ViewHandle view, int step);
void DeleteFocusedSlot(App& app, ViewHandle view);
void EditFocusedLegend(App& app, ViewHandle view);
// The clipboard's files, or its image kept as a file (app/paste.h), into the
// slot and the ones after it, as a drop.
void PasteIntoSlot(App& app, ViewHandle view);
// Add Images...: the open dialog's files fill the page's empty slots in
// order, leaving the full ones as they are.
void AddImages(App& app);
void NewPage(App& app);
// Makes the shown thumbnails again for the screen the board is on now, in
// the background; called when the window moves to another screen.
void RemakeThumbnailsForScreen(App& app);

// What a save would write, as far as the page knows it: the strip engine's
// own layout of the sizes recorded at load. Pages with equal layouts write
// the same strip, so `UnsavedFlag` is set only when a change alters it. A
// file that failed to load takes no space, as in the strip.
StripLayout LayOutStrip(const App& app);
void ShowBlank(App& app, ImageView& view);
// What a screen reader says of a slot: its number, then its file's name and
// size, or that it is empty.
void DescribeSlot(App& app, int64_t slot);

}  // namespace quillon

#endif  // QUILLON_APP_SLOT_BOARD_H_
