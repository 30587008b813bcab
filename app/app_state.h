// The running program: the page, the windows, the icons and the desktop it
// talks to. Every handler takes it; nothing else holds state.
#ifndef QUILLON_APP_APP_STATE_H_
#define QUILLON_APP_APP_STATE_H_

#include <QFont>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/desktop.h"
#include "app/icon_set.h"
#include "app/image_view.h"
#include "app/long_work.h"
#include "app/main_window.h"
#include "app/preview_window.h"
#include "page/page_state.h"
#include "page/strip_layout.h"

class QMenu;
class QUndoStack;

namespace quillon {

// Fixed when the program is built (the asset folder relative to the
// executable); tests pass their own.
struct AppSettings {
  std::string asset_folder;
  std::string about_notice;
  std::string about_contact;
};

AppSettings BuiltInSettings();

// Hides a window at once and lets Qt delete it once the event that asked
// for it has been handled.
struct DeleteLater {
  void operator()(QWidget* widget) const;
};

struct App {
  explicit App(Desktop& desktop_in);
  ~App();
  App(const App&) = delete;
  App& operator=(const App&) = delete;

  Desktop& desktop;
  AppSettings settings;
  IconSet icons;
  QFont spin_font;
  PageState page;
  std::string build_text;
  std::unique_ptr<MainWindow> main_window;
  // Slot n's view at index n - 1; owned by the board's inner widget.
  std::vector<ImageView*> slot_views;
  // Slot n's file decoded when it was put there (index n - 1), so that a
  // save would draw it: the page itself keeps no such mark.
  std::vector<bool> slot_draws;
  QMenu* slot_menu = nullptr;  // owned by the main window
  // Counts the remakes of the thumbnails for a new screen; a remake whose
  // number is no longer this one, or that outlives the App, is dropped.
  std::shared_ptr<int64_t> thumbnail_remake = std::make_shared<int64_t>(0);
  // Every change of the page, for Undo and Redo (app/page_history.h), and
  // the strip of the page it was last marked clean at.
  std::unique_ptr<QUndoStack> history;
  StripLayout clean_layout;
  std::unique_ptr<PreviewWindow, DeleteLater> preview;
  // The zoom the last preview was closed with; the next one opens with it.
  // The first preview of a run opens at full size.
  PreviewZoom preview_zoom;
  // What saving, the preview and slot loads decode with.
  WorkFunctions work;
  // Where every window hands its events in (app/route_event.h), made once
  // at start-up.
  EventSink sink;
  // Ends the process's event loop; called once, by ShutDown.
  std::function<void()> end_process;
  bool ended = false;
  bool in_handler = false;
  // Events that arrived while a handler waited in a dialog, a menu or a
  // drag; taken in order once that handler has ended.
  std::deque<ProgramEvent> held_events;
};

}  // namespace quillon

#endif  // QUILLON_APP_APP_STATE_H_
