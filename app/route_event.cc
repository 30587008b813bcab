#include "app/route_event.h"

#include "app/app_state.h"
#include "app/preview.h"
#include "app/save_page.h"
#include "app/slot_board.h"
#include "app/window_commands.h"

namespace quillon {
namespace {

void RouteMenuCommand(App& app, int command) {
  switch (command) {
    case kCmdNewPage:
      return NewPage(app);
    case kCmdSavePage:
      return SavePage(app);
    case kCmdColorBackground:
      return ChooseBackgroundColor(app);
    case kCmdStayOnTop:
      return ToggleStayOnTop(app);
    case kCmdQuit:
      return QuitProgram(app);
    case kCmdAbout:
      return ShowAbout(app);
    case kCmdInformations:
    case kCmdLegend:
    case kCmdDelete:
      return OnSlotMenuCommand(app, command);
    default:
      return;
  }
}

void RouteControlNumber(App& app, ViewHandle control) {
  switch (control) {
    case kBackgroundButton:
      return ChooseBackgroundColor(app);
    case kSaveButton:
      return SavePage(app);
    case kPreviewButton:
      return TogglePreview(app);
    case kNewButton:
      return NewPage(app);
    case kPreviewSaveButton:
      return SavePage(app);
    case kPreviewCloseButton:
      return ClosePreviewWindow(app);
    default:
      return;
  }
}

// A control whose value changed: the options that shape the strip.
void RouteControlChange(App& app, ViewHandle control) {
  switch (control) {
    case kMarginSpin:
      return OnMarginChange(app);
    case kHorizontalOption:
    case kVerticalOption:
      return OnOrientationChange(app);
    default:
      return;
  }
}

void RouteControl(App& app, const ControlEvent& event) {
  // Only clicks run the control's own command: a right click or a drag on
  // a button is not a press of it.
  if (event.kind == ControlKind::kClick) RouteControlNumber(app, event.control);
  if (event.kind == ControlKind::kDragStart) OnSlotDragStart(app, event.control);
  if (event.kind == ControlKind::kRightClick) OnSlotRightClick(app, event.control);
  if (event.kind == ControlKind::kOther) RouteControlChange(app, event.control);
}

void RouteClose(App& app, int window) {
  if (window == kMainWindowNumber) QuitProgram(app);
  if (window == kPreviewWindowNumber) ClosePreviewWindow(app);
}

void RouteSize(App& app, int window) {
  if (window == kMainWindowNumber) LayOutMainWindow(app);
  if (window == kPreviewWindowNumber) ResizePreviewWindow(app);
}

void RouteDrop(App& app, const DropEvent& event) {
  if (event.kind == DropKind::kInternalDrag) return OnSlotPrivateDrop(app, event.control);
  OnSlotFileDrop(app, event.control, event.text);
}

template <class... Ts>
struct Overloaded : Ts... {
  using Ts::operator()...;
};
template <class... Ts>
Overloaded(Ts...) -> Overloaded<Ts...>;

}  // namespace

void RouteEvent(App& app, const ProgramEvent& event) {
  if (app.ended) return;
  std::visit(Overloaded{
                 [&](const MenuCommandEvent& e) { RouteMenuCommand(app, e.command); },
                 [&](const ControlEvent& e) { RouteControl(app, e); },
                 [&](const CloseRequestEvent& e) { RouteClose(app, e.window); },
                 [&](const SizeEvent& e) { RouteSize(app, e.window); },
                 [&](const DropEvent& e) { RouteDrop(app, e); },
             },
             event);
}

}  // namespace quillon
