// The commands that belong to the main window itself: its layout, the
// background colour, Stay on Top, About, and quitting.
#ifndef QUILLON_APP_WINDOW_COMMANDS_H_
#define QUILLON_APP_WINDOW_COMMANDS_H_

namespace quillon {

struct App;

// Fits the slot board and the corner icon to the window's current size.
void LayOutMainWindow(App& app);
void ChooseBackgroundColor(App& app);
// The Options frame: MarginSpin's value becomes the strip's margin, and the
// option buttons its orientation, for the next save or preview.
void OnMarginChange(App& app);
void OnOrientationChange(App& app);
// The Blend transparency box: pictures drawn over the background by their
// alpha, or copied.
void OnBlendChange(App& app);
void ToggleStayOnTop(App& app);
void ShowAbout(App& app);
// Asks about an unsaved page first, then ends the program.
void QuitProgram(App& app);
// Closes every window and ends the event loop; the exit status is 0.
void ShutDown(App& app);

}  // namespace quillon

#endif  // QUILLON_APP_WINDOW_COMMANDS_H_
