#include "app/preview_window.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>

#include "app/centring.h"

namespace quillon {
namespace {

constexpr Qt::WindowFlags kPreviewFlags = Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                                          Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;

}  // namespace

PreviewWindow::PreviewWindow(EventSink sink, QWidget* owner)
    : QWidget(owner, kPreviewFlags), sink_(std::move(sink)) {
  setAttribute(Qt::WA_DeleteOnClose, false);
  setWindowTitle(kPreviewTitle);
  resize(850, 350);
  CentreOnScreen(this);

  scroll_ = new QScrollArea(this);
  scroll_->setGeometry(5, 35, 840, 310);
  scroll_->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
  scroll_->horizontalScrollBar()->setSingleStep(1);
  scroll_->verticalScrollBar()->setSingleStep(1);
  scroll_inner_ = new QWidget;
  scroll_inner_->resize(300, 225);
  image_ = new ImageView(kPreviewImage, scroll_inner_);
  image_->setGeometry(0, 0, 820, 290);
  image_->set_sink([this](const ProgramEvent& event) { Report(event); });
  scroll_->setWidget(scroll_inner_);

  save_button_ = AddButton(kPreviewSaveButton, "Save", "Save Image as File", QRect(5, 5, 80, 25));
  close_button_ =
      AddButton(kPreviewCloseButton, "Close", "Close Preview Window", QRect(90, 5, 80, 25));
  // Escape is the Close button's key, wherever the focus is in the window.
  auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
  escape->setContext(Qt::WindowShortcut);
  connect(escape, &QShortcut::activated, this, [this] {
    Report(ControlEvent{kPreviewCloseButton, ControlKind::kClick});
  });
  scroll_->setAccessibleName("Strip");
  scroll_->setAccessibleDescription("The strip at full size; scroll to see all of it");
  image_->setAccessibleName("Strip preview");
  image_->setAccessibleDescription("The strip as it will be saved");
  save_button_->setAccessibleDescription("Save Image as File");
  close_button_->setAccessibleDescription("Close Preview Window");
}

QPushButton* PreviewWindow::AddButton(int number, const char* text, const char* tooltip,
                                      QRect where) {
  auto* button = new QPushButton(text, this);
  button->setGeometry(where);
  button->setToolTip(tooltip);
  connect(button, &QPushButton::clicked, this, [this, number] {
    Report(ControlEvent{number, ControlKind::kClick});
  });
  return button;
}

void PreviewWindow::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  Report(SizeEvent{kPreviewWindowNumber});
}

void PreviewWindow::closeEvent(QCloseEvent* event) {
  event->ignore();
  Report(CloseRequestEvent{kPreviewWindowNumber});
}

void PreviewWindow::Report(const ProgramEvent& event) {
  if (sink_) sink_(event);
}

}  // namespace quillon
