// The slot board: the 25 views, their drops, drags and pop-up menu, the
// start-up file and New Page.
#ifndef QUILLON_APP_SLOT_BOARD_H_
#define QUILLON_APP_SLOT_BOARD_H_

#include <string>
#include <vector>

#include "page/page_state.h"

namespace quillon {

struct App;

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
// The keyboard's way around the board: the focus to the neighbouring slot,
// and the focused slot's content moved there as a drag would move it.
void FocusNeighbourSlot(App& app, ViewHandle view, int step);
void MoveSlotToNeighbour(App& app, ViewHandle view, int step);
// Add Images...: the open dialog's files fill the page from its first empty
// slot.
void AddImages(App& app);
void NewPage(App& app);
// Makes the shown thumbnails again for the screen the board is on now, in
// the background; called when the window moves to another screen.
void RemakeThumbnailsForScreen(App& app);

}  // namespace quillon

#endif  // QUILLON_APP_SLOT_BOARD_H_
