#include "app/app_state.h"

#include <QCoreApplication>
#include <QFile>
#include <QMetaObject>

#include "app/route_event.h"

namespace quillon {

AppSettings BuiltInSettings() {
  // The folder of the executable itself (symbolic links resolved), in the
  // file system's own encoding.
  const std::string program_folder =
      QFile::encodeName(QCoreApplication::applicationDirPath()).toStdString();
  return AppSettings{AssetFolder(program_folder), QUILLON_ABOUT_NOTICE, QUILLON_ABOUT_CONTACT};
}

void DeleteLater::operator()(QWidget* widget) const {
  widget->hide();
  widget->deleteLater();
}

App::~App() {
  // The preview goes first; the main window takes its children (the slot
  // views and the slot menu) with it.
  preview.reset();
  slot_views.clear();
  slot_menu = nullptr;
  main_window.reset();
}

ImageView* FindImageView(App& app, ViewHandle handle) {
  const int64_t slot = FindSlotByView(app.page, handle);
  if (slot != 0 && static_cast<size_t>(slot) <= app.slot_views.size()) {
    return app.slot_views[static_cast<size_t>(slot - 1)];
  }
  if (handle == kCornerIcon && app.main_window) return app.main_window->corner_icon();
  if (handle == kPreviewImage && app.preview) return app.preview->image();
  return nullptr;
}

void DispatchEvent(App& app, const ProgramEvent& event) {
  if (app.ended) return;
  if (app.in_handler) {
    QObject* context = app.main_window.get();
    if (!context) return;
    QMetaObject::invokeMethod(
        context, [&app, event] { DispatchEvent(app, event); }, Qt::QueuedConnection);
    return;
  }
  app.in_handler = true;
  RouteEvent(app, event);
  app.in_handler = false;
}

EventSink MakeSink(App& app) {
  return [&app](const ProgramEvent& event) { DispatchEvent(app, event); };
}

}  // namespace quillon
