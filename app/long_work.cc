#include "app/long_work.h"

#include <QApplication>
#include <QEvent>
#include <QEventLoop>
#include <QProgressDialog>
#include <QThread>
#include <QWindow>
#include <algorithm>
#include <memory>

#include "app/busy_cursor.h"
#include "imagefiles/image_reading.h"
#include "imagefiles/image_writing.h"

namespace quillon {
namespace {

bool IsUserInput(QEvent::Type type) {
  switch (type) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::Wheel:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::Shortcut:
    case QEvent::ContextMenu:
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::Drop:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TabletPress:
    case QEvent::TabletRelease:
    case QEvent::TabletMove:
      return true;
    default:
      return false;
  }
}

// Keeps every window but the dialog from taking input for as long as the
// work runs. Modality alone is not enough: Qt blocks other windows only
// while the modal dialog is visible, and the dialog waits half a second
// before it shows and hides as soon as it is cancelled, while the worker may
// still be finishing. Close requests are refused too, so the program cannot
// end under the worker (the close box, or Ctrl+Q, which is a shortcut).
class InputBlocker : public QObject {
 public:
  explicit InputBlocker(QWidget* allowed) : allowed_(allowed) { qApp->installEventFilter(this); }
  ~InputBlocker() override { qApp->removeEventFilter(this); }
  InputBlocker(const InputBlocker&) = delete;
  InputBlocker& operator=(const InputBlocker&) = delete;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    const bool close = event->type() == QEvent::Close;
    if (!close && !IsUserInput(event->type())) return false;
    if (IsAllowed(watched)) return false;
    if (close) event->ignore();
    return true;
  }

 private:
  // The dialog, its children (its Cancel button, its own Escape shortcut)
  // and its native window.
  bool IsAllowed(QObject* watched) const {
    for (QObject* object = watched; object; object = object->parent()) {
      if (object == allowed_) return true;
      if (object == allowed_->windowHandle()) return true;
    }
    return false;
  }

  QWidget* allowed_;
};

// Passes the worker's progress to the dialog's bar. The worker posts only
// when the whole percentage rises, so a writer reporting every row floods
// nothing.
class ProgressRelay {
 public:
  ProgressRelay(QProgressDialog& dialog, std::atomic<bool>& cancelled, int files)
      : dialog_(dialog), cancelled_(cancelled), files_(files) {}

  bool Report(double fraction_done) {
    if (cancelled_.load()) return false;
    const int percent = static_cast<int>(std::clamp(fraction_done, 0.0, 1.0) * 100.0);
    if (percent > posted_.load()) {
      posted_.store(percent);
      QProgressDialog* dialog = &dialog_;
      std::atomic<bool>* cancelled = &cancelled_;
      const int files = files_;
      const int done = static_cast<int>(std::clamp(fraction_done, 0.0, 1.0) * files + 0.5);
      QMetaObject::invokeMethod(
          dialog,
          [dialog, cancelled, percent, files, done] {
            if (cancelled->load() || percent <= dialog->value()) return;
            dialog->setValue(percent);
            if (files > 0)
              dialog->setLabelText(QString::fromStdString(CountedLoadingText(done, files)));
          },
          Qt::QueuedConnection);
    }
    return !cancelled_.load();
  }

 private:
  QProgressDialog& dialog_;
  std::atomic<bool>& cancelled_;
  const int files_;
  std::atomic<int> posted_{0};
};

void SetUpDialog(QProgressDialog& dialog, const WorkDialog& what) {
  dialog.setWindowTitle(kProgressTitle);
  // A title and a close box, which cancels; nothing to minimise or
  // maximise.
  dialog.setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                        Qt::WindowCloseButtonHint);
  dialog.setWindowModality(Qt::ApplicationModal);
  dialog.setAutoClose(false);
  dialog.setAutoReset(false);
  dialog.setMinimumDuration(kProgressShowAfterMs);
  // The clock of the minimum duration starts with the first value.
  dialog.setValue(0);
  if (!what.with_bar) {
    // A single load cannot tell how far it is: the bar becomes the busy
    // indicator, which says that work goes on without saying how much.
    dialog.setRange(0, 0);
  }
}

}  // namespace

std::string CountedLoadingText(int done, int files) {
  return "Loading " + std::to_string(std::min(done + 1, files)) + " of " + std::to_string(files);
}

WorkEnd RunLongWork(QWidget* parent, const WorkDialog& what, const LongWork& work) {
  BusyCursor busy;
  std::atomic<bool> cancelled{false};
  const std::string label = what.files > 0 ? CountedLoadingText(0, what.files) : what.label;
  QProgressDialog dialog(QString::fromStdString(label), "Cancel", 0, 100, parent);
  SetUpDialog(dialog, what);
  // Cancel, Escape and the close box each end up in one of these two.
  QObject::connect(&dialog, &QProgressDialog::canceled, [&cancelled] { cancelled.store(true); });
  QObject::connect(&dialog, &QDialog::rejected, [&cancelled] { cancelled.store(true); });
  InputBlocker blocker(&dialog);

  ProgressRelay relay(dialog, cancelled, what.files);
  const ProgressCallback progress = [&relay](double f) { return relay.Report(f); };
  QEventLoop loop;
  std::unique_ptr<QThread> worker(
      QThread::create([&work, &progress, &cancelled] { work(progress, cancelled); }));
  QObject::connect(worker.get(), &QThread::finished, &loop, &QEventLoop::quit);
  worker->start();
  loop.exec();
  // Only returns the moment the thread is gone; `finished` came from its
  // last instructions.
  worker->wait();
  return cancelled.load() ? WorkEnd::kCancelled : WorkEnd::kDone;
}

ImageLoader LoadUnlessCancelled(const ImageLoader& load, const std::atomic<bool>& cancelled) {
  return [&load, &cancelled](const std::string& path) -> std::optional<LoadedImage> {
    if (cancelled.load()) return std::nullopt;
    return load(path);
  };
}

}  // namespace quillon
