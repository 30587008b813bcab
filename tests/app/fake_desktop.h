// A desktop whose dialogs answer from a script and whose every call is
// written to a log, so that tests see which handler ran and with what.
#ifndef QUILLON_TESTS_APP_FAKE_DESKTOP_H_
#define QUILLON_TESTS_APP_FAKE_DESKTOP_H_

#include <QAction>
#include <QMenu>
#include <QPoint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/desktop.h"

namespace quillon::testing {

class FakeDesktop : public Desktop {
 public:
  // What the next dialogs answer; an empty queue means cancel / No.
  std::deque<std::optional<Color>> colors;
  std::deque<std::optional<SaveDialogAnswer>> save_answers;
  std::deque<bool> yes_no_answers;
  // Answers to questions that may be dismissed; when empty, such questions
  // take the next of yes_no_answers instead.
  std::deque<YesNoAnswer> dismissable_answers;
  // Files the open dialog returns, one list per dialog; none means cancel.
  std::deque<std::vector<std::string>> open_answers;
  std::deque<std::string> text_answers;
  std::deque<std::string> menu_choices;  // text of the entry to pick; "" dismisses
  std::optional<std::string> pictures_folder;
  LocalDateTime now{2017, 8, 21, 15, 30, 12};
  // Runs inside every dialog, box and menu while it is open, as the events
  // that its modal loop delivers would.
  std::function<void()> while_open;

  // One line per call: "color", "save", "yesno <title>|<text>",
  // "message <title>|<text>", "text <title>|<prompt>|<initial>", "menu",
  // "drag", "open <path>", "open files <title>".
  std::vector<std::string> log;
  // Arguments of the calls that tests look at more closely.
  Color color_initial = 0;
  std::string save_title = "unset";
  std::string save_default_path;
  std::vector<FileFilter> save_filters;
  int save_selected = -1;
  QPoint menu_pos;
  std::vector<std::string> menu_entries;  // "text" or "text (disabled)" or "-"

  std::optional<Color> ChooseColor(QWidget*, Color initial) override {
    log.push_back("color");
    if (while_open) while_open();
    color_initial = initial;
    return Pop(colors).value_or(std::nullopt);
  }
  std::optional<SaveDialogAnswer> ChooseSaveFile(QWidget*, const std::string& title,
                                                 const std::string& default_path,
                                                 const std::vector<FileFilter>& filters,
                                                 int selected) override {
    log.push_back("save");
    if (while_open) while_open();
    save_title = title;
    save_default_path = default_path;
    save_filters = filters;
    save_selected = selected;
    return Pop(save_answers).value_or(std::nullopt);
  }
  bool AskYesNo(QWidget*, const std::string& title, const std::string& text) override {
    log.push_back("yesno " + title + "|" + text);
    if (while_open) while_open();
    return Pop(yes_no_answers).value_or(false);
  }
  YesNoAnswer AskYesNoOrDismiss(QWidget*, const std::string& title,
                                const std::string& text) override {
    log.push_back("yesno " + title + "|" + text);
    if (while_open) while_open();
    if (std::optional<YesNoAnswer> answer = Pop(dismissable_answers)) return *answer;
    return Pop(yes_no_answers).value_or(false) ? YesNoAnswer::kYes : YesNoAnswer::kNo;
  }
  std::vector<std::string> ChooseOpenFiles(QWidget*, const std::string& title) override {
    log.push_back("open files " + title);
    if (while_open) while_open();
    return Pop(open_answers).value_or(std::vector<std::string>{});
  }
  void ShowMessage(QWidget*, const std::string& title, const std::string& text) override {
    log.push_back("message " + title + "|" + text);
    if (while_open) while_open();
  }
  std::string AskText(QWidget*, const std::string& title, const std::string& prompt,
                      const std::string& initial) override {
    log.push_back("text " + title + "|" + prompt + "|" + initial);
    if (while_open) while_open();
    return Pop(text_answers).value_or("");
  }
  QAction* PopUpMenu(QMenu& menu, const QPoint& pos) override {
    log.push_back("menu");
    if (while_open) while_open();
    menu_pos = pos;
    menu_entries.clear();
    for (QAction* action : menu.actions()) {
      if (action->isSeparator()) {
        menu_entries.push_back("-");
        continue;
      }
      menu_entries.push_back(action->text().toStdString() +
                             (action->isEnabled() ? "" : " (disabled)"));
    }
    const std::string pick = Pop(menu_choices).value_or("");
    for (QAction* action : menu.actions()) {
      if (!pick.empty() && action->text().toStdString() == pick) return action;
    }
    return nullptr;
  }
  void RunInternalDrag(QWidget*) override { log.push_back("drag"); }
  void OpenInDefaultApplication(const std::string& path) override { log.push_back("open " + path); }
  std::optional<std::string> PicturesFolder() override { return pictures_folder; }
  LocalDateTime Now() override { return now; }

 private:
  template <class T>
  static std::optional<T> Pop(std::deque<T>& queue) {
    if (queue.empty()) return std::nullopt;
    T value = std::move(queue.front());
    queue.pop_front();
    return value;
  }
};

}  // namespace quillon::testing

#endif  // QUILLON_TESTS_APP_FAKE_DESKTOP_H_
