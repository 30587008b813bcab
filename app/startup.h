// Start-up, the event loop and the program's entry.
#ifndef QUILLON_APP_STARTUP_H_
#define QUILLON_APP_STARTUP_H_

#include <memory>
#include <string>
#include <vector>

#include "app/app_state.h"

namespace quillon {

// "Quillon GFX - v0.3 Build: " and the start's date and time.
std::string MakeBuildText(const LocalDateTime& now);

// Everything up to the event loop, in order: codecs, icons, font, page,
// texts, main window and its initial settings, slot board, slot menu, and
// the file named by `arguments` when it holds exactly one entry. A running
// QApplication is needed.
std::unique_ptr<App> StartUp(Desktop& desktop, const std::vector<std::string>& arguments,
                             const AppSettings& settings);

// Qt's event loop; returns once ShutDown ended it.
void RunEventLoop();

// The whole program; the exit status is always 0.
int RunProgram(int argc, char** argv);

}  // namespace quillon

#endif  // QUILLON_APP_STARTUP_H_
