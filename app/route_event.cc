/*
 * Queues the events that the windows send in and runs them one at a time. An event enters through
 * the sink, waits in app.held_events, and is then matched by type, and after that by window,
 * control or command, to a handler. app.in_handler marks that an outer call is already emptying
 * the queue, so nested calls only add to it. Once app.ended is set, no further event is routed.
 */
#include "app/route_event.h"

#include "app/app_state.h"
#include "app/page_history.h"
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
      // SavePage returns a bool, which a void function cannot pass on. The result can be dropped
      // because SavePage writes a failure to the status bar itself.
      SavePage(app);
      return;
    case kCmdColorBackground:
      return ChooseBackgroundColor(app);
    case kCmdStayOnTop:
      return ToggleStayOnTop(app);
    case kCmdQuit:
      return QuitProgram(app);
    case kCmdAbout:
      return ShowAbout(app);
    case kCmdAddImages:
      return AddImages(app);
    case kCmdUndo:
      return UndoPageChange(app);
    case kCmdRedo:
      return RedoPageChange(app);
    // These act on page.context_slot, which the slot menu sets before it opens, so no slot is
    // passed here.
    case kCmdInformations:
    case kCmdLegend:
    case kCmdDelete:
    case kCmdLoadImages:
    case kCmdPaste:
      return OnSlotMenuCommand(app, command);
    // A slot menu closed without a choice gives kCmdNone, which ends here.
    default:
      return;
  }
}

void RouteControlNumber(App& app, ViewHandle control) {
  switch (control) {
    case kBackgroundButton:
      return ChooseBackgroundColor(app);
    case kSaveButton:
      SavePage(app);
      return;
    case kPreviewButton:
      return TogglePreview(app);
    case kNewButton:
      return NewPage(app);
    case kPreviewSaveButton:
      SavePage(app);
      return;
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
    case kBlendCheck:
      return OnBlendChange(app);
    default:
      return;
  }
}

void RouteControl(App& app, const ControlEvent& event) {
  // Only clicks run the control's own command: a right click or a drag on
  // a button is not a press of it.
  switch (event.kind) {
    case ControlKind::kClick:
      return RouteControlNumber(app, event.control);
    case ControlKind::kDragStart:
      return OnSlotDragStart(app, event.control);
    case ControlKind::kRightClick:
      // The slot menu hands back the entry picked; it runs from here like
      // any other menu command.
      return RouteMenuCommand(app, OnSlotRightClick(app, event.control));
    case ControlKind::kMenuKey:
      return RouteMenuCommand(app, OnSlotMenuKey(app, event.control));
    case ControlKind::kFocusPrevious:
      // The step is added to the slot's number: from slot 3, -1 leads to slot 2. A step past
      // either end of the board does nothing.
      return FocusNeighbourSlot(app, event.control, -1);
    case ControlKind::kFocusNext:
      return FocusNeighbourSlot(app, event.control, 1);
    case ControlKind::kMovePrevious:
      return MoveSlotToNeighbour(app, event.control, -1);
    case ControlKind::kMoveNext:
      return MoveSlotToNeighbour(app, event.control, 1);
    case ControlKind::kFocusFirst:
      return FocusEndSlot(app, false);
    case ControlKind::kFocusLast:
      return FocusEndSlot(app, true);
    case ControlKind::kDeleteKey:
      return DeleteFocusedSlot(app, event.control);
    case ControlKind::kLegendKey:
      return EditFocusedLegend(app, event.control);
    case ControlKind::kPasteKey:
      return PasteIntoSlot(app, event.control);
    case ControlKind::kOther:
      return RouteControlChange(app, event.control);
  }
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
  // The event names only the target; the source is the view that OnSlotDragStart left in
  // page.drag_source. A drop that arrives during that drag waits in the queue until
  // OnSlotDragStart returns.
  if (event.kind == DropKind::kInternalDrag) return OnSlotPrivateDrop(app, event.control);
  OnSlotFileDrop(app, event.control, event.text);
}

// Joins several lambdas into one callable with an overload for each. std::visit needs a match for
// every alternative, so an event type that no lambda accepts fails to compile.
template <class... Ts>
struct Overloaded : Ts... {
  using Ts::operator()...;
};
template <class... Ts>
Overloaded(Ts...) -> Overloaded<Ts...>;

// Size handlers read the window's current size, so a size event already
// waiting for the same window stands for this one too.
bool AlreadyHeld(const App& app, const ProgramEvent& event) {
  const auto* size = std::get_if<SizeEvent>(&event);
  if (!size) return false;
  // The event now running has already left the queue, so a resize that arrives during its own
  // handler is still held and handled afterwards.
  for (const ProgramEvent& held : app.held_events) {
    const auto* other = std::get_if<SizeEvent>(&held);
    if (other && other->window == size->window) return true;
  }
  return false;
}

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

void DispatchEvent(App& app, const ProgramEvent& event) {
  if (app.ended) return;
  // Held, not handed back to Qt's queue: a dialog's loop would deliver a
  // re-posted event again on every pass and spin a core until it closed.
  if (!AlreadyHeld(app, event)) app.held_events.push_back(event);
  // While a handler shows a dialog, say events B and C arrive: both nested calls stop here, and
  // the outer loop runs B, then C, once that handler returns.
  if (app.in_handler) return;
  app.in_handler = true;
  while (!app.ended && !app.held_events.empty()) {
    const ProgramEvent next = std::move(app.held_events.front());
    app.held_events.pop_front();
    RouteEvent(app, next);
  }
  // Finds something to drop only when app.ended stopped the loop early; otherwise the queue is
  // already empty.
  app.held_events.clear();
  app.in_handler = false;
}

// The sink keeps a reference to app, so app must outlive every window that can still call it.
EventSink MakeSink(App& app) {
  return [&app](const ProgramEvent& event) { DispatchEvent(app, event); };
}

}  // namespace quillon
