// Start-up, the event loop and the program's entry.
#ifndef QUILLON_APP_STARTUP_H_
#define QUILLON_APP_STARTUP_H_

#include <QApplication>
#include <memory>
#include <string>
#include <vector>

#include "app/app_state.h"

namespace quillon {

// "Quillon GFX - v0.3 Build: " and the start's date and time.
std::string MakeBuildText(const LocalDateTime& now);

// Everything up to the event loop, in order: codecs, icons, font, page,
// texts, main window and its initial settings, slot board, slot menu, and
// the files named by `arguments` in slots 1 onwards. A running QApplication
// is needed.
std::unique_ptr<App> StartUp(Desktop& desktop, const std::vector<std::string>& arguments,
                             const AppSettings& settings);

// Qt's event loop; returns once ShutDown ended it.
void RunEventLoop();

// The program's own arguments, without its name, as the process received
// them: Qt takes its options (-style x, -reverse, -widgetcount...) out of
// argv when it starts, so they must be read before, or
// `quillon-gfx -widgetcount photo.png` would count one argument and a file
// named like a Qt option would be lost.
std::vector<std::string> ProgramArguments(int argc, char** argv);

// The program brought up from its command line, up to its event loop. The
// arguments are taken before Qt starts; the windows go before Qt ends.
class Program {
 public:
  Program(int& argc, char** argv, Desktop& desktop, const AppSettings& settings);
  App& app() { return *app_; }

 private:
  std::vector<std::string> arguments_;
  QApplication qt_;
  std::unique_ptr<App> app_;
};

// The whole program; the exit status is always 0.
int RunProgram(int argc, char** argv);

}  // namespace quillon

#endif  // QUILLON_APP_STARTUP_H_
