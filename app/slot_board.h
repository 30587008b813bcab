// The slot board: the 25 views, their drops, drags and pop-up menu, the
// start-up file and New Page.
#ifndef QUILLON_APP_SLOT_BOARD_H_
#define QUILLON_APP_SLOT_BOARD_H_

#include <string>

#include "page/page_state.h"

namespace quillon {

struct App;

void CreateSlotViews(App& app);
void BuildSlotMenu(App& app);
// Loads the command-line file into slot 1; a path that names no non-empty
// file is ignored without a word.
void LoadStartupFile(App& app, const std::string& path);
void OnSlotFileDrop(App& app, ViewHandle view, const std::string& text);
void OnSlotDragStart(App& app, ViewHandle view);
void OnSlotPrivateDrop(App& app, ViewHandle view);
void OnSlotRightClick(App& app, ViewHandle view);
void OnSlotMenuCommand(App& app, int command);
void NewPage(App& app);

}  // namespace quillon

#endif  // QUILLON_APP_SLOT_BOARD_H_
