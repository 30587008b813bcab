// The program's own events. Qt signals and widget events are translated into
// these and handed to RouteEvent, so that every decision about what an event
// does lives in one place and tests can raise any event directly.
#ifndef QUILLON_APP_PROGRAM_EVENT_H_
#define QUILLON_APP_PROGRAM_EVENT_H_

#include <cstdint>
#include <string>
#include <variant>

#include "page/page_state.h"

namespace quillon {

// Numbers raised by the main menu and its shortcuts (0-5, 10, 12, 13) and by
// the slot menu (7-9, 11, 14); 6 is no command.
enum MenuCommand : int {
  kCmdNewPage = 0,
  kCmdSavePage = 1,
  kCmdColorBackground = 2,
  kCmdStayOnTop = 3,
  kCmdQuit = 4,
  kCmdAbout = 5,
  kCmdNone = 6,
  kCmdInformations = 7,
  kCmdLegend = 8,
  kCmdDelete = 9,
  kCmdAddImages = 10,   // File menu, after Save Page
  kCmdLoadImages = 11,  // slot menu
  kCmdUndo = 12,        // Edit menu
  kCmdRedo = 13,
  kCmdPaste = 14,  // slot menu
};

// Control numbers: 0-14 and 19 live in the main window, 15-18 in the preview.
enum ControlNumber : int {
  kSlotBoard = 0,
  kMarginSpin = 1,
  kMarginLabel = 2,
  kBackgroundButton = 3,
  kSaveButton = 4,
  kPreviewButton = 5,
  kNewButton = 6,
  kShowCheck = 7,
  kCornerIcon = 8,
  kStripFrame = 9,
  kOptionsFrame = 10,
  kHorizontalOption = 11,
  kVerticalOption = 12,
  kViewerLabel = 13,
  kColorSwatch = 14,
  kPreviewScroll = 15,
  kPreviewImage = 16,
  kPreviewSaveButton = 17,
  kPreviewCloseButton = 18,
  kBlendCheck = 19,  // main window, after the preview's numbers
};

// Slot views are named by handles above every control number: slot n has
// kFirstSlotViewHandle + n - 1.
inline constexpr ViewHandle kFirstSlotViewHandle = 101;

enum WindowNumber : int { kMainWindowNumber = 0, kPreviewWindowNumber = 1 };

// The keyboard's kinds come from a focused slot view: Left, Right, Home and
// End, the menu keys (Enter, Menu, Shift+F10), Ctrl+Left and Ctrl+Right,
// Delete, F2 and Ctrl+V.
enum class ControlKind {
  kClick,
  kDragStart,
  kRightClick,
  kOther,
  kFocusPrevious,
  kFocusNext,
  kMenuKey,
  kMovePrevious,
  kMoveNext,
  kFocusFirst,
  kFocusLast,
  kDeleteKey,
  kLegendKey,
  kPasteKey,
};

struct MenuCommandEvent {
  int command = kCmdNone;
};

// `control` is a control number or a slot view's handle.
struct ControlEvent {
  ViewHandle control = 0;
  ControlKind kind = ControlKind::kOther;
};

struct CloseRequestEvent {
  int window = kMainWindowNumber;
};

struct SizeEvent {
  int window = kMainWindowNumber;
};

enum class DropKind { kFiles, kInternalDrag };

struct DropEvent {
  ViewHandle control = 0;
  DropKind kind = DropKind::kFiles;
  std::string text;  // the dropped files' paths joined by "\n"
};

using ProgramEvent =
    std::variant<MenuCommandEvent, ControlEvent, CloseRequestEvent, SizeEvent, DropEvent>;

}  // namespace quillon

#endif  // QUILLON_APP_PROGRAM_EVENT_H_
