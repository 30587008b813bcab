// The main window: menu bar, shortcuts, status bar and controls 0 to 14 at
// their fixed places. It decides nothing: every user action leaves it as a
// program event through its sink.
#ifndef QUILLON_APP_MAIN_WINDOW_H_
#define QUILLON_APP_MAIN_WINDOW_H_

#include <QMainWindow>
#include <array>
#include <string>
#include <vector>

#include "app/icon_set.h"
#include "app/image_view.h"
#include "image/fill.h"

class QAction;
class QCheckBox;
class QFont;
class QFrame;
class QGroupBox;
class QLabel;
class QPushButton;
class QRadioButton;
class QScrollArea;
class QShortcut;
class QSpinBox;

namespace quillon {

inline constexpr char kVersionTitle[] = "Quillon GFX - v0.3";
inline constexpr char kDropHint[] =
    "Drop files on the blue squares. Accepted Formats: JPG, JPG2000, PNG, BMP, TGA, TIFF";

// The board's inner area is one margin taller than the views need, so the
// 200-high views stand fully inside it with the same margin below as above.
inline constexpr int kSlotBoardInnerHeight = 220;

class MainWindow : public QMainWindow {
  Q_OBJECT

 public:
  // Builds the window at 800 x 400 titled "Quillon GFX", centred, with its
  // shortcuts, status bar, menus and controls; it is not shown yet.
  MainWindow(const IconSet& icons, const QFont& spin_font);

  void set_sink(EventSink sink) { sink_ = std::move(sink); }

  // A new text in field 0 takes away a reason shown beside the old one in
  // field 1, which shows the build text again.
  void SetStatusText(int field, const std::string& text);
  // The build text, shown in field 1 whenever no reason stands there.
  void SetBuildText(const std::string& text);
  std::string StatusText(int field) const;
  // Names in Undo and Redo the change each would take back or make again;
  // an empty name disables the item.
  void SetEditItems(const std::string& undo_action, const std::string& redo_action);
  // Repaints the board's background and the swatch in `color`.
  void SetBackgroundColor(Color color);

  QWidget* content() const { return content_; }
  QScrollArea* slot_board() const { return slot_board_; }
  QWidget* board_inner() const { return board_inner_; }
  QSpinBox* margin_spin() const { return margin_spin_; }
  QLabel* margin_label() const { return margin_label_; }
  QPushButton* background_button() const { return background_button_; }
  QPushButton* save_button() const { return save_button_; }
  QPushButton* preview_button() const { return preview_button_; }
  QPushButton* new_button() const { return new_button_; }
  QCheckBox* show_check() const { return show_check_; }
  QCheckBox* blend_check() const { return blend_check_; }
  ImageView* corner_icon() const { return corner_icon_; }
  QGroupBox* strip_frame() const { return strip_frame_; }
  QGroupBox* options_frame() const { return options_frame_; }
  QRadioButton* horizontal_option() const { return horizontal_option_; }
  QRadioButton* vertical_option() const { return vertical_option_; }
  QLabel* viewer_label() const { return viewer_label_; }
  QFrame* color_swatch() const { return color_swatch_; }
  QLabel* status_field(int field) const { return status_fields_[field == 0 ? 0 : 1]; }
  // The menu item raising `command` (0-5, 10, 12, 13).
  QAction* menu_action(int command) const { return menu_actions_[command]; }
  QShortcut* shortcut(int command) const { return shortcuts_[command]; }
  QWidget* status_notice() const { return status_notice_; }

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  bool focusNextPrevChild(bool next) override;

 private:
  void AddShortcuts();
  void AddStatusBar();
  void AddMenus(const IconSet& icons);
  void AddControls(const IconSet& icons, const QFont& spin_font);
  void DescribeControls();
  // The controls that Tab and Shift+Tab go through, in order.
  std::vector<QWidget*> TabStops() const;
  QAction* AddMenuItem(QMenu* menu, int command, const char* text,
                       const std::optional<Image>& icon);
  QPushButton* AddButton(int number, const char* text, QRect where);
  void ReportAction(QAction* action);
  void Report(const ProgramEvent& event);

  EventSink sink_;
  QWidget* content_ = nullptr;
  QScrollArea* slot_board_ = nullptr;
  QWidget* board_inner_ = nullptr;
  QSpinBox* margin_spin_ = nullptr;
  QLabel* margin_label_ = nullptr;
  QPushButton* background_button_ = nullptr;
  QPushButton* save_button_ = nullptr;
  QPushButton* preview_button_ = nullptr;
  QPushButton* new_button_ = nullptr;
  QCheckBox* show_check_ = nullptr;
  QCheckBox* blend_check_ = nullptr;
  ImageView* corner_icon_ = nullptr;
  QGroupBox* strip_frame_ = nullptr;
  QGroupBox* options_frame_ = nullptr;
  QRadioButton* horizontal_option_ = nullptr;
  QRadioButton* vertical_option_ = nullptr;
  QLabel* viewer_label_ = nullptr;
  QFrame* color_swatch_ = nullptr;
  std::array<QLabel*, 2> status_fields_{};
  // What screen readers announce when a status text changes.
  QWidget* status_notice_ = nullptr;
  // What the second status field shows when no reason stands beside the
  // first.
  std::string build_text_;
  // By command number; the slot menu's numbers stay empty.
  std::array<QAction*, kCmdRedo + 1> menu_actions_{};
  std::array<QShortcut*, kCmdRedo + 1> shortcuts_{};
};

}  // namespace quillon

#endif  // QUILLON_APP_MAIN_WINDOW_H_
