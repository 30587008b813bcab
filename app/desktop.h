// Everything the program asks of the desktop: dialogs, message boxes, the
// pop-up menu and drag loops, the shell and the clock. The Qt implementation
// is the real one; tests answer through a scripted fake.
#ifndef QUILLON_APP_DESKTOP_H_
#define QUILLON_APP_DESKTOP_H_

#include <optional>
#include <string>
#include <vector>

#include "app/date_mask.h"
#include "image/fill.h"

class QAction;
class QMenu;
class QPoint;
class QWidget;

namespace quillon {

struct FileFilter {
  std::string label;    // "Fichier PNG"
  std::string pattern;  // "*.png"
};

struct SaveDialogAnswer {
  std::string path;      // as the user confirmed it
  int filter_index = 0;  // entry selected when the user confirmed
};

// A yes/no question that may also be closed without an answer (Escape, the
// close box).
enum class YesNoAnswer { kYes, kNo, kDismissed };

class Desktop {
 public:
  virtual ~Desktop() = default;

  // Modal colour chooser with `initial` selected and in custom colour 0;
  // nothing when cancelled or when the chooser cannot be shown.
  virtual std::optional<Color> ChooseColor(QWidget* parent, Color initial) = 0;
  // Save-file dialog opening in the folder of `default_path` with its name in
  // the name box; it neither asks about existing files nor adds a suffix.
  // Nothing when cancelled.
  virtual std::optional<SaveDialogAnswer> ChooseSaveFile(QWidget* parent, const std::string& title,
                                                         const std::string& default_path,
                                                         const std::vector<FileFilter>& filters,
                                                         int selected_filter) = 0;
  // Yes/No box with a warning icon; true for Yes.
  virtual bool AskYesNo(QWidget* parent, const std::string& title, const std::string& text) = 0;
  // The same box, but Escape and the close box give kDismissed instead of No.
  virtual YesNoAnswer AskYesNoOrDismiss(QWidget* parent, const std::string& title,
                                        const std::string& text) = 0;
  // Open-file dialog taking several files at once; the chosen paths in the
  // order the dialog gives them, nothing when cancelled.
  virtual std::vector<std::string> ChooseOpenFiles(QWidget* parent, const std::string& title) = 0;
  // OK box without icon.
  virtual void ShowMessage(QWidget* parent, const std::string& title, const std::string& text) = 0;
  // One-line input box with `initial` filled in and the caret at its end;
  // the confirmed text, or empty when cancelled.
  virtual std::string AskText(QWidget* parent, const std::string& title, const std::string& prompt,
                              const std::string& initial) = 0;
  // Shows `menu` at `pos` (screen coordinates) until it closes; the chosen
  // action or nullptr.
  virtual QAction* PopUpMenu(QMenu& menu, const QPoint& pos) = 0;
  // Runs the internal slot drag from `source` until the button is released.
  virtual void RunInternalDrag(QWidget* source) = 0;
  // Asks the desktop to open the file in its default application; does not
  // wait and reports nothing.
  virtual void OpenInDefaultApplication(const std::string& path) = 0;
  // The user's pictures folder when the desktop names one that exists.
  virtual std::optional<std::string> PicturesFolder() = 0;
  virtual LocalDateTime Now() = 0;
};

}  // namespace quillon

#endif  // QUILLON_APP_DESKTOP_H_
