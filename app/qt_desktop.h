// The desktop as Qt provides it. Dialogs are Qt's own widgets rather than the
// platform's, so they look and behave the same everywhere and can be driven
// in an X session by tools that send keys.
#ifndef QUILLON_APP_QT_DESKTOP_H_
#define QUILLON_APP_QT_DESKTOP_H_

#include "app/desktop.h"

namespace quillon {

class QtDesktop : public Desktop {
 public:
  std::optional<Color> ChooseColor(QWidget* parent, Color initial) override;
  std::optional<SaveDialogAnswer> ChooseSaveFile(QWidget* parent, const std::string& title,
                                                 const std::string& default_path,
                                                 const std::vector<FileFilter>& filters,
                                                 int selected_filter) override;
  bool AskYesNo(QWidget* parent, const std::string& title, const std::string& text) override;
  YesNoAnswer AskYesNoOrDismiss(QWidget* parent, const std::string& title,
                                const std::string& text) override;
  std::vector<std::string> ChooseOpenFiles(QWidget* parent, const std::string& title) override;
  void ShowMessage(QWidget* parent, const std::string& title, const std::string& text) override;
  std::string AskText(QWidget* parent, const std::string& title, const std::string& prompt,
                      const std::string& initial) override;
  QAction* PopUpMenu(QMenu& menu, const QPoint& pos) override;
  void RunInternalDrag(QWidget* source) override;
  void OpenInDefaultApplication(const std::string& path) override;
  std::optional<std::string> PicturesFolder() override;
  LocalDateTime Now() override;
};

}  // namespace quillon

#endif  // QUILLON_APP_QT_DESKTOP_H_
