/*
 * Builds the running program in a fixed order and then hands it to Qt. RunProgram makes the
 * desktop; Program copies the arguments, starts Qt and calls StartUp, which fills one App step by
 * step, later steps reading what earlier ones stored. Only after that does RunProgram give the App
 * its way to end the process and enter the event loop.
 */
#include "app/startup.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QSpinBox>

#include "app/damage_notes.h"
#include "app/qt_desktop.h"
#include "app/route_event.h"
#include "app/slot_board.h"
#include "imagefiles/codec_registry.h"

namespace quillon {
namespace {

void ApplyInitialSettings(App& app) {
  MainWindow& window = *app.main_window;
  window.setMinimumSize(700, 400);
  window.setWindowTitle(kVersionTitle);
  window.margin_spin()->setValue(static_cast<int>(app.page.margin));
  // One margin stands before each tile and one after the last, hence one more margin than slots: 3
  // slots of 100 with a margin of 10 would need 3 * 100 + 4 * 10 = 340.
  const int64_t inner_width =
      app.page.slot_count * app.page.tile_size + (app.page.slot_count + 1) * app.page.margin;
  window.board_inner()->resize(static_cast<int>(inner_width), kSlotBoardInnerHeight);
  window.SetStatusText(0, kDropHint);
  window.SetBuildText(app.build_text);
}

// Finds the entry by the command number kept in its action data, so the slot menu must already be
// built.
void DisableDelete(App& app) {
  for (QAction* action : app.slot_menu->actions()) {
    if (action->data().toInt() == kCmdDelete) action->setEnabled(false);
  }
}

}  // namespace

std::string MakeBuildText(const LocalDateTime& now) {
  return std::string(kVersionTitle) + " Build: " + FormatDateMask(now, "%yyyy/%mm/%dd %hh:%ii");
}

std::unique_ptr<App> StartUp(Desktop& desktop, const std::vector<std::string>& arguments,
                             const AppSettings& settings) {
  auto app = std::make_unique<App>(desktop);
  app->settings = settings;
  RegisterImageCodecs();
  KeepDamageNotes();
  app->icons = LoadIconSet(settings.asset_folder);
  app->spin_font = QFont("Verdana", 10, QFont::Normal, false);
  app->page = InitPage();
  app->build_text = MakeBuildText(desktop.Now());
  app->main_window = std::make_unique<MainWindow>(app->icons, app->spin_font);
  app->sink = MakeSink(*app);
  app->main_window->set_sink(app->sink);
  app->main_window->show();
  ApplyInitialSettings(*app);
  CreateSlotViews(*app);
  BuildSlotMenu(*app);
  DisableDelete(*app);
  LoadStartupFiles(*app, arguments);
  return app;
}

void RunEventLoop() { QApplication::exec(); }

std::vector<std::string> ProgramArguments(int argc, char** argv) {
  std::vector<std::string> arguments;
  for (int i = 1; i < argc; ++i) arguments.emplace_back(argv[i]);
  return arguments;
}

Program::Program(int& argc, char** argv, Desktop& desktop, const AppSettings& settings)
    : arguments_(ProgramArguments(argc, argv)), qt_(argc, argv) {
  // Only the quit command ends the program, never the last closed window.
  QApplication::setQuitOnLastWindowClosed(false);
  // Lets Wayland desktops match the windows to the installed menu entry.
  QGuiApplication::setDesktopFileName(QStringLiteral(QUILLON_APP_ID));
  app_ = StartUp(desktop, arguments_, settings);
}

int RunProgram(int argc, char** argv) {
  // Declared before `program` so that it is destroyed after it: the App goes on using it through
  // `app.desktop`.
  QtDesktop desktop;
  Program program(argc, argv, desktop, BuiltInSettings());
  program.app().end_process = [] { QCoreApplication::exit(0); };
  RunEventLoop();
  return 0;
}

}  // namespace quillon
