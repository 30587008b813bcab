#include "app/app_state.h"

#include <QThreadPool>
#include <QUndoStack>
#include <filesystem>
#include <system_error>

namespace quillon {

namespace {

// The folder of the running executable, symbolic links resolved, as Linux
// names it in /proc; empty when it cannot be read. Needs no QApplication, so
// the settings can be made before Qt is up.
std::string ProgramFolder() {
  std::error_code error;
  const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
  return error ? std::string() : program.parent_path().string();
}

}  // namespace

AppSettings BuiltInSettings() {
  const std::string program_folder = ProgramFolder();
  return AppSettings{program_folder.empty() ? std::string() : AssetFolder(program_folder),
                     QUILLON_ABOUT_NOTICE, QUILLON_ABOUT_CONTACT};
}

void DeleteLater::operator()(QWidget* widget) const {
  widget->hide();
  widget->deleteLater();
}

App::App(Desktop& desktop_in) : desktop(desktop_in), history(std::make_unique<QUndoStack>()) {}

App::~App() {
  // The preview goes first; the main window takes its children (the slot
  // views and the slot menu) with it.
  preview.reset();
  // A remake of the thumbnails still running posts nothing that is read.
  QThreadPool::globalInstance()->waitForDone();
  history.reset();
  slot_views.clear();
  slot_menu = nullptr;
  main_window.reset();
}

}  // namespace quillon
