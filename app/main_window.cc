#include "app/main_window.h"

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLabel>
#include <QMenuBar>
#include <QPainter>
#include <QProxyStyle>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QSpinBox>
#include <QStatusBar>
#include <QStyleOptionMenuItem>
#include <QWindow>

#include "app/accessible_menu_item.h"
#include "app/accessible_roles.h"
#include "app/centring.h"
#include "app/qt_image.h"
#include "image/resize.h"

namespace quillon {
namespace {

struct ShortcutKeys {
  int command;
  QKeyCombination keys;
};

constexpr std::array<ShortcutKeys, 10> kShortcuts = {{
    {kCmdNewPage, Qt::CTRL | Qt::Key_N},
    {kCmdAddImages, Qt::CTRL | Qt::Key_O},
    {kCmdSavePage, Qt::CTRL | Qt::Key_S},
    {kCmdColorBackground, Qt::CTRL | Qt::Key_L},
    {kCmdStayOnTop, Qt::CTRL | Qt::Key_T},
    {kCmdQuit, Qt::CTRL | Qt::Key_Q},
    {kCmdAbout, QKeyCombination(Qt::Key_F1)},
    {kCmdUndo, Qt::CTRL | Qt::Key_Z},
    {kCmdRedo, Qt::CTRL | Qt::SHIFT | Qt::Key_Z},
    {kCmdRedo, Qt::CTRL | Qt::Key_Y},
}};

// "Undo Move Image", or plain "Undo" when there is nothing to take back.
QString EditItemText(const char* verb, const std::string& action, const char* keys) {
  QString text = QString("&") + verb;
  if (!action.empty()) text += " " + QString::fromStdString(action);
  return text + "\t" + keys;
}

QColor ToQColor(Color c) { return QColor(RedOf(c), GreenOf(c), BlueOf(c)); }

void Paint(QWidget* widget, Color color) {
  QPalette palette = widget->palette();
  palette.setColor(QPalette::Window, ToQColor(color));
  palette.setColor(QPalette::Base, ToQColor(color));
  widget->setPalette(palette);
  widget->setAutoFillBackground(true);
  widget->update();
}

// The corner icon is shown at 32 x 32 whatever size its file has.
std::optional<Image> CornerPicture(const std::optional<Image>& icon) {
  if (!icon) return std::nullopt;
  std::optional<Image> copy = icon->Clone();
  if (copy && (copy->width() != 32 || copy->height() != 32)) ResizeImage(*copy, 32, 32);
  return copy;
}

// A status field is one line high whatever its text: a message holding line
// feeds (the paths of several dropped files) would otherwise make the status
// bar grow over the bottom of the slot board. The text itself stays whole;
// its first line shows. Paths are shown as they are, never as markup.
class StatusField : public QLabel {
 public:
  explicit StatusField(QWidget* parent) : QLabel(parent) {
    setTextFormat(Qt::PlainText);
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  }
  QSize sizeHint() const override { return OneLineHigh(QLabel::sizeHint()); }
  QSize minimumSizeHint() const override { return OneLineHigh(QLabel::minimumSizeHint()); }

 private:
  QSize OneLineHigh(QSize size) const {
    const QMargins around = contentsMargins();
    size.setHeight(fontMetrics().height() + around.top() + around.bottom() + 2 * margin());
    return size;
  }
};

// Menu items draw their icon first and a check column beside it. Qt's styles
// draw a checkable item that has an icon as the icon in a sunken frame, with
// no check mark, which reads as a pressed button rather than as a ticked
// item: Stay on Top would never show its tick. Each item is drawn twice by
// the style underneath: once with its icon (and without check state or text)
// at its own place, once moved right by the icon's width without its icon,
// so that the check box and the text come after the icon.
class IconBesideCheckStyle : public QProxyStyle {
 public:
  using QProxyStyle::QProxyStyle;

  void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                   const QWidget* widget) const override {
    const auto* item = qstyleoption_cast<const QStyleOptionMenuItem*>(option);
    if (element != CE_MenuItem || !item || item->menuItemType == QStyleOptionMenuItem::Separator) {
      return QProxyStyle::drawControl(element, option, painter, widget);
    }
    QStyleOptionMenuItem icon_part = *item;
    icon_part.text.clear();
    icon_part.checkType = QStyleOptionMenuItem::NotCheckable;
    icon_part.checked = false;
    QProxyStyle::drawControl(element, &icon_part, painter, widget);

    const int shift = IconColumn(option, widget);
    QStyleOptionMenuItem rest = *item;
    rest.icon = QIcon();
    rest.rect.setLeft(item->rect.left() + shift);
    painter->save();
    // The selection frame of the moved part would cross the row at its left.
    painter->setClipRect(rest.rect.adjusted(1, 0, 0, 0), Qt::IntersectClip);
    QProxyStyle::drawControl(element, &rest, painter, widget);
    painter->restore();
  }

  QSize sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& size,
                         const QWidget* widget) const override {
    QSize result = QProxyStyle::sizeFromContents(type, option, size, widget);
    if (type == CT_MenuItem) result.rwidth() += IconColumn(option, widget);
    return result;
  }

 private:
  int IconColumn(const QStyleOption* option, const QWidget* widget) const {
    return pixelMetric(PM_SmallIconSize, option, widget) + 6;
  }
};

// A control keeps its place, but grows when the toolkit's font needs more
// room for its text than the fixed size gives.
void GrowToFit(QWidget* control) {
  const QSize needed = control->sizeHint();
  const QSize now = control->size();
  if (needed.width() <= now.width() && needed.height() <= now.height()) return;
  control->resize(std::max(needed.width(), now.width()), std::max(needed.height(), now.height()));
}

void Describe(QWidget* widget, const char* name, const char* description) {
  widget->setAccessibleName(name);
  widget->setAccessibleDescription(description);
}

}  // namespace

MainWindow::MainWindow(const IconSet& icons, const QFont& spin_font) {
  setWindowTitle("Quillon GFX");
  resize(800, 400);
  CentreOnScreen(this);
  content_ = new QWidget(this);
  setCentralWidget(content_);
  // The content area also changes height when the status bar does (a new
  // font), not only when the window is resized; the board follows both.
  content_->installEventFilter(this);
  AddShortcuts();
  AddStatusBar();
  AddMenus(icons);
  AddControls(icons, spin_font);
  DescribeControls();
  // The board itself takes no focus: its slots do (see the slot board).
  slot_board_->setFocusPolicy(Qt::NoFocus);
}

std::vector<QWidget*> MainWindow::TabStops() const {
  // As the controls stand on screen: the strip's commands left to right,
  // then the options column by column (the checked direction stands for
  // both, as the arrow keys move between them), then the board's one stop.
  std::vector<QWidget*> stops = {
      new_button_,
      preview_button_,
      save_button_,
      show_check_,
      vertical_option_->isChecked() ? vertical_option_ : horizontal_option_,
      margin_spin_,
      background_button_,
      blend_check_};
  for (QWidget* slot : board_inner_->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
    if (slot->focusPolicy() & Qt::TabFocus) stops.push_back(slot);
  }
  return stops;
}

bool MainWindow::focusNextPrevChild(bool next) {
  // Qt's own chain follows the order the controls were made in.
  const std::vector<QWidget*> stops = TabStops();
  QWidget* now = QApplication::focusWidget();
  if (now && now->parentWidget() == margin_spin_) now = margin_spin_;
  const auto found = std::find(stops.begin(), stops.end(), now);
  if (found == stops.end()) return QMainWindow::focusNextPrevChild(next);
  const size_t count = stops.size();
  const size_t at = static_cast<size_t>(found - stops.begin());
  QWidget* target = stops[(at + (next ? 1 : count - 1)) % count];
  target->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
  return true;
}

void MainWindow::DescribeControls() {
  Describe(slot_board_, "Slots", "The 25 slots of the strip, in order from left to right");
  Describe(margin_spin_, "Margins", "Space in pixels left, right, above and between the images");
  Describe(margin_label_, "Margins", "Label of the margin field");
  Describe(background_button_, "Background Color", "Choose the colour behind the images");
  Describe(save_button_, "Save", "Save the strip as a JPEG, PNG or BMP file");
  Describe(preview_button_, "Preview", "Show the strip in a window of its own");
  Describe(new_button_, "New", "Empty every slot");
  Describe(show_check_, "and Show.", "Open the saved file in the default viewer");
  Describe(blend_check_, "Blend transparency",
           "Draw each image over the background colour by its transparency");
  Describe(corner_icon_, "Quillon GFX", "The program's picture");
  Describe(strip_frame_, "Image Strip", "Commands for the strip");
  Describe(options_frame_, "Options", "Settings of the strip");
  Describe(horizontal_option_, "Horizontal", "Images side by side");
  Describe(vertical_option_, "Vertical", "Images one below the other");
  Describe(viewer_label_, "(Default Viewer)", "Label of the show option");
  Describe(color_swatch_, "Background colour sample", "Shows the colour behind the images");
  // The status fields are named by their texts, which screen readers read
  // out as they change.
  status_fields_[0]->setAccessibleDescription("Status: what the last command did");
  status_fields_[1]->setAccessibleDescription("The program's version and start time");
}

void MainWindow::AddShortcuts() {
  // Bound here only: a QAction shortcut on the same keys would make both
  // ambiguous. The menu shows the keys through the text after the tab.
  for (const ShortcutKeys& entry : kShortcuts) {
    auto* shortcut = new QShortcut(QKeySequence(entry.keys), this);
    shortcut->setContext(Qt::WindowShortcut);
    const int command = entry.command;
    connect(shortcut, &QShortcut::activated, this, [this, command] {
      // Qt counts a window that is transient for this one (the preview) as
      // part of it for shortcuts; the keys belong to this window alone.
      const QWindow* focus = QGuiApplication::focusWindow();
      if (focus && focus != windowHandle()) return;
      Report(MenuCommandEvent{command});
    });
    shortcuts_[command] = shortcut;
  }
}

void MainWindow::AddStatusBar() {
  status_fields_[0] = new StatusField(this);
  // 500 wide, or as wide as the first text needs in the toolkit's font.
  const QMargins around = status_fields_[0]->contentsMargins();
  const int hint_width = status_fields_[0]->fontMetrics().horizontalAdvance(kDropHint) +
                         around.left() + around.right() + 2 * status_fields_[0]->margin() + 4;
  status_fields_[0]->setFixedWidth(std::max(500, hint_width));
  status_fields_[1] = new StatusField(this);
  statusBar()->addWidget(status_fields_[0]);
  statusBar()->addWidget(status_fields_[1], 1);
  // Qt's bridge to the desktop's screen readers drops alert events, and a
  // label's new name is read out only while it has the focus. A notification
  // that appears is read out wherever the focus is. It takes no room.
  status_notice_ = new QWidget(statusBar());
  status_notice_->setFixedSize(0, 0);
  status_notice_->hide();
  GiveAccessibleRole(status_notice_, QAccessible::Notification);
}

void MainWindow::AddMenus(const IconSet& icons) {
  QMenu* file = menuBar()->addMenu("&File");
  auto* style = new IconBesideCheckStyle;
  // Owned by the menu, so it outlives every use the menu makes of it.
  style->setParent(file);
  file->setStyle(style);
  AddMenuItem(file, kCmdNewPage, "&New Page\tControl + N", icons[kIconNewPage]);
  AddMenuItem(file, kCmdSavePage, "&Save Page...\tControl + S", icons[kIconSavePage]);
  // What a new user looks for first as File > Open.
  AddMenuItem(file, kCmdAddImages, "&Add Images...\tControl + O", std::nullopt);
  file->addSeparator();
  AddMenuItem(file, kCmdColorBackground, "&Color Background\tControl + L",
              icons[kIconColorBackground]);
  AddMenuItem(file, kCmdStayOnTop, "Stay on &Top\tControl + T", icons[kIconStayOnTop])
      ->setCheckable(true);
  file->addSeparator();
  AddMenuItem(file, kCmdQuit, "&Quit\tControl + Q", icons[kIconQuit]);
  QMenu* edit = menuBar()->addMenu("&Edit");
  AddMenuItem(edit, kCmdUndo, "&Undo\tControl + Z", std::nullopt);
  AddMenuItem(edit, kCmdRedo, "&Redo\tControl + Shift + Z", std::nullopt);
  SetEditItems("", "");
  QMenu* help = menuBar()->addMenu("&Help");
  AddMenuItem(help, kCmdAbout, "&About...\tF1", icons[kIconAbout]);
}

QAction* MainWindow::AddMenuItem(QMenu* menu, int command, const char* text,
                                 const std::optional<Image>& icon) {
  QAction* action = menu->addAction(text);
  if (icon) action->setIcon(ToIcon(*icon));
  action->setIconVisibleInMenu(true);
  action->setData(command);
  SeparateKeysFromName(action);
  connect(action, &QAction::triggered, this, [this, action] { ReportAction(action); });
  menu_actions_[command] = action;
  return action;
}

void MainWindow::ReportAction(QAction* action) {
  // Qt flips a checkable item before it reports it; the command alone
  // decides the check mark, as it does for the shortcut.
  if (action->isCheckable()) action->setChecked(!action->isChecked());
  Report(MenuCommandEvent{action->data().toInt()});
}

QPushButton* MainWindow::AddButton(int number, const char* text, QRect where) {
  auto* button = new QPushButton(text, content_);
  button->setGeometry(where);
  connect(button, &QPushButton::clicked, this, [this, number] {
    Report(ControlEvent{number, ControlKind::kClick});
  });
  return button;
}

void MainWindow::AddControls(const IconSet& icons, const QFont& spin_font) {
  slot_board_ = new QScrollArea(content_);
  slot_board_->setGeometry(5, 115, 790, 235);
  slot_board_->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
  slot_board_->horizontalScrollBar()->setSingleStep(1);
  slot_board_->verticalScrollBar()->setSingleStep(1);
  board_inner_ = new QWidget;
  // Screen readers hear the board as a list of the slots.
  GiveAccessibleRole(board_inner_, QAccessible::List);
  board_inner_->setAccessibleName("Slots");
  board_inner_->resize(200, 200);
  slot_board_->setWidget(board_inner_);
  connect(slot_board_->horizontalScrollBar(), &QScrollBar::valueChanged, this, [this] {
    Report(ControlEvent{kSlotBoard, ControlKind::kOther});
  });

  margin_spin_ = new QSpinBox(content_);
  margin_spin_->setGeometry(525, 60, 40, 25);
  margin_spin_->setRange(0, 100);
  margin_spin_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  margin_spin_->setFont(spin_font);
  connect(margin_spin_, &QSpinBox::valueChanged, this, [this] {
    Report(ControlEvent{kMarginSpin, ControlKind::kOther});
  });

  margin_label_ = new QLabel("Margins", content_);
  margin_label_->setGeometry(525, 35, 50, 20);
  margin_label_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);

  background_button_ = AddButton(kBackgroundButton, "Background Color", QRect(605, 30, 110, 25));
  save_button_ = AddButton(kSaveButton, "Save", QRect(250, 30, 100, 25));
  preview_button_ = AddButton(kPreviewButton, "Preview", QRect(135, 30, 100, 25));
  new_button_ = AddButton(kNewButton, "New", QRect(20, 30, 100, 25));

  show_check_ = new QCheckBox("and Show.", content_);
  show_check_->setGeometry(260, 55, 75, 25);
  show_check_->setChecked(true);
  connect(show_check_, &QCheckBox::toggled, this, [this] {
    Report(ControlEvent{kShowCheck, ControlKind::kOther});
  });

  corner_icon_ = new ImageView(kCornerIcon, content_);
  corner_icon_->setGeometry(755, 15, 32, 32);
  corner_icon_->set_drawn_for_device(true);
  if (std::optional<Image> picture = CornerPicture(icons[kIconCorner])) {
    corner_icon_->ShowOwned(std::move(*picture));
  }
  corner_icon_->set_sink([this](const ProgramEvent& event) { Report(event); });

  // The frames are made after the controls they surround but stacked below
  // them, so that clicks reach the controls.
  strip_frame_ = new QGroupBox("Image Strip", content_);
  strip_frame_->setGeometry(5, 5, 360, 100);
  strip_frame_->lower();
  options_frame_ = new QGroupBox("Options", content_);
  options_frame_->setGeometry(375, 5, 360, 100);
  options_frame_->lower();

  horizontal_option_ = new QRadioButton("Horizontal", content_);
  horizontal_option_->setGeometry(415, 35, 100, 25);
  vertical_option_ = new QRadioButton("Vertical", content_);
  vertical_option_->setGeometry(415, 60, 100, 25);
  auto* direction = new QButtonGroup(this);
  direction->addButton(horizontal_option_);
  direction->addButton(vertical_option_);
  horizontal_option_->setChecked(true);
  connect(horizontal_option_, &QRadioButton::toggled, this, [this] {
    Report(ControlEvent{kHorizontalOption, ControlKind::kOther});
  });
  connect(vertical_option_, &QRadioButton::toggled, this, [this] {
    Report(ControlEvent{kVerticalOption, ControlKind::kOther});
  });

  viewer_label_ = new QLabel("(Default Viewer)", content_);
  viewer_label_->setGeometry(250, 80, 100, 20);
  viewer_label_->setAlignment(Qt::AlignCenter);

  color_swatch_ = new QFrame(content_);
  color_swatch_->setGeometry(605, 65, 110, 20);
  color_swatch_->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  color_swatch_->setLineWidth(1);
  SetBackgroundColor(0xFFFFFF);

  // Under the colour it blends over; unticked, pictures are copied as ever.
  blend_check_ = new QCheckBox("Blend transparency", content_);
  blend_check_->setGeometry(580, 86, 150, 18);
  connect(blend_check_, &QCheckBox::toggled, this, [this] {
    Report(ControlEvent{kBlendCheck, ControlKind::kOther});
  });

  for (QWidget* control :
       {static_cast<QWidget*>(margin_label_), static_cast<QWidget*>(show_check_),
        static_cast<QWidget*>(horizontal_option_), static_cast<QWidget*>(vertical_option_),
        static_cast<QWidget*>(viewer_label_), static_cast<QWidget*>(background_button_),
        static_cast<QWidget*>(save_button_), static_cast<QWidget*>(preview_button_),
        static_cast<QWidget*>(new_button_)}) {
    GrowToFit(control);
  }
}

void MainWindow::SetBuildText(const std::string& text) {
  build_text_ = text;
  status_fields_[1]->setText(QString::fromStdString(text));
}

void MainWindow::SetStatusText(int field, const std::string& text) {
  // Put back quietly: the build text is no news to a screen reader.
  if (field == 0 && !build_text_.empty()) SetBuildText(build_text_);
  QLabel* label = status_field(field);
  label->setText(QString::fromStdString(text));
  // The text is the label's accessible name; an alert asks screen readers
  // to read the new one out.
  QAccessibleEvent alert(label, QAccessible::Alert);
  QAccessible::updateAccessibility(&alert);
  if (!isVisible() || text.empty()) return;
  status_notice_->hide();
  status_notice_->setAccessibleName(QString::fromStdString(text));
  status_notice_->show();
}

void MainWindow::SetEditItems(const std::string& undo_action, const std::string& redo_action) {
  QAction* undo = menu_actions_[kCmdUndo];
  QAction* redo = menu_actions_[kCmdRedo];
  undo->setText(EditItemText("Undo", undo_action, "Control + Z"));
  undo->setEnabled(!undo_action.empty());
  redo->setText(EditItemText("Redo", redo_action, "Control + Shift + Z"));
  redo->setEnabled(!redo_action.empty());
}

std::string MainWindow::StatusText(int field) const {
  return status_field(field)->text().toStdString();
}

void MainWindow::SetBackgroundColor(Color color) {
  Paint(slot_board_->viewport(), color);
  Paint(board_inner_, color);
  Paint(color_swatch_, color);
}

void MainWindow::resizeEvent(QResizeEvent* event) {
  QMainWindow::resizeEvent(event);
  Report(SizeEvent{kMainWindowNumber});
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
  if (watched == content_ && event->type() == QEvent::Resize) {
    Report(SizeEvent{kMainWindowNumber});
  }
  return QMainWindow::eventFilter(watched, event);
}

void MainWindow::closeEvent(QCloseEvent* event) {
  // Closing is the quit command's decision, never the window's.
  event->ignore();
  Report(CloseRequestEvent{kMainWindowNumber});
}

void MainWindow::Report(const ProgramEvent& event) {
  if (sink_) sink_(event);
}

}  // namespace quillon
