#include "app/window_commands.h"

#include <QAction>
#include <QCheckBox>
#include <QRadioButton>
#include <QScrollArea>
#include <QSpinBox>
#include <QStatusBar>
#include <QWindow>
#include <algorithm>

#include "app/app_state.h"
#include "app/page_history.h"
#include "app/preview.h"
#include "app/save_page.h"

namespace quillon {

void LayOutMainWindow(App& app) {
  MainWindow& window = *app.main_window;
  // The central widget is the content area less the status bar, so its
  // height is the content height H less S.
  const int width = window.width();
  const int content_less_status = window.content()->height();
  window.slot_board()->setGeometry(5, 115, std::max(0, width - 10),
                                   std::max(0, content_less_status - 120));
  window.corner_icon()->setGeometry(width - 45, 15, 32, 32);
}

void ChooseBackgroundColor(App& app) {
  std::optional<Color> chosen =
      app.desktop.ChooseColor(app.main_window.get(), app.page.background_color);
  if (!chosen) return;
  const PageSnapshot before = TakeSnapshot(app);
  // The colour already in use changes no pixel of the strip.
  if (*chosen != app.page.background_color) app.page.unsaved_flag = 1;
  app.page.background_color = *chosen;
  app.main_window->SetBackgroundColor(*chosen);
  RecordPageChange(app, before, "Change Background Color");
}

void OnMarginChange(App& app) {
  const int64_t margin = app.main_window->margin_spin()->value();
  // Even an empty page is a canvas one margin square, so any new margin
  // changes what a save writes. The slot board keeps its own spacing.
  if (margin == app.page.margin) return;
  const PageSnapshot before = TakeSnapshot(app);
  app.page.margin = margin;
  app.page.unsaved_flag = 1;
  RecordPageChange(app, before, "Change Margin");
}

void OnOrientationChange(App& app) {
  const StripOrientation orientation = app.main_window->vertical_option()->isChecked()
                                           ? StripOrientation::kVertical
                                           : StripOrientation::kHorizontal;
  // Each click reports the button it unchecks as well as the one it checks;
  // the second report finds nothing to change.
  if (orientation == app.page.orientation) return;
  const PageSnapshot before = TakeSnapshot(app);
  app.page.orientation = orientation;
  // With no file on the page both ways give the same one-margin canvas.
  const bool assigned = std::any_of(app.page.slots.begin(), app.page.slots.end(),
                                    [](const SlotRecord& slot) { return !slot.path.empty(); });
  if (assigned) app.page.unsaved_flag = 1;
  RecordPageChange(app, before, "Change Orientation");
}

void OnBlendChange(App& app) {
  const bool blend = app.main_window->blend_check()->isChecked();
  if (blend == app.page.blend_transparency) return;
  const PageSnapshot before = TakeSnapshot(app);
  app.page.blend_transparency = blend;
  // Whether any picture has alpha to blend by is not known without decoding
  // them all again; the flag errs on the side of asking.
  app.page.unsaved_flag = 1;
  RecordPageChange(app, before, "Change Blend Transparency");
}

void ToggleStayOnTop(App& app) {
  QAction* item = app.main_window->menu_action(kCmdStayOnTop);
  const bool on_top = !item->isChecked();
  item->setChecked(on_top);
  // Set on the native window: changing the widget's flags would hide it and
  // make a new window, moving and activating it.
  QWindow* native = app.main_window->windowHandle();
  if (!native) return;
  native->setFlag(Qt::WindowStaysOnTopHint, on_top);
  KeepPreviewAbove(app);
}

void ShowAbout(App& app) {
  app.desktop.ShowMessage(app.main_window.get(), "About...",
                          std::string(kVersionTitle) + "\r\n" + app.settings.about_notice + "\r\n" +
                              app.settings.about_contact);
}

void QuitProgram(App& app) {
  if (app.page.unsaved_flag == 0) return ShutDown(app);
  const YesNoAnswer answer = app.desktop.AskYesNoOrDismiss(
      app.main_window.get(), "Attention", "A file was created but not saved\r\nSauve now ?");
  // Only a plain No throws the work away. A box closed without an answer,
  // and a save that did not reach the disk, take the user back to the page.
  if (answer == YesNoAnswer::kDismissed) return;
  if (answer == YesNoAnswer::kYes && !SavePage(app)) return;
  ShutDown(app);
}

void ShutDown(App& app) {
  if (app.ended) return;
  app.ended = true;
  if (app.preview) ClosePreviewWindow(app);
  app.main_window->hide();
  if (app.end_process) app.end_process();
}

}  // namespace quillon
