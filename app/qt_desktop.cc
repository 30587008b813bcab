#include "app/qt_desktop.h"

#include <QColorDialog>
#include <QComboBox>
#include <QCoreApplication>
#include <QDateTime>
#include <QDesktopServices>
#include <QDir>
#include <QDrag>
#include <QEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QFocusEvent>
#include <QInputDialog>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QStandardPaths>
#include <QUrl>

#include "app/image_view.h"

namespace quillon {
namespace {

QString Q(const std::string& text) { return QString::fromStdString(text); }

QColor ToQColor(Color c) { return QColor(RedOf(c), GreenOf(c), BlueOf(c)); }

// The input box selects its whole text as it shows, and a line edit that
// gets the focus as by the Tab key selects it again; the caret belongs after
// the text, so that typing adds to the legend instead of replacing it.
class CaretAtEnd : public QObject {
 public:
  using QObject::QObject;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Show) {
      auto* dialog = qobject_cast<QWidget*>(watched);
      if (auto* edit = qobject_cast<QLineEdit*>(dialog ? dialog->focusWidget() : nullptr)) {
        edit->deselect();
        edit->end(false);
      }
    }
    if (event->type() == QEvent::FocusIn && qobject_cast<QLineEdit*>(watched)) {
      const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
      if (reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason ||
          reason == Qt::ShortcutFocusReason) {
        QFocusEvent plain(QEvent::FocusIn, Qt::OtherFocusReason);
        QCoreApplication::sendEvent(watched, &plain);
        return true;
      }
    }
    return QObject::eventFilter(watched, event);
  }
};

// Qt's own save dialog with two habits taken away. Choosing an entry in the
// type list rewrites the extension of a typed name (strip.png becomes
// strip.jpg when the JPG entry is picked); here the name stays as typed, since
// the caller appends the chosen extension itself. And a name in a folder that
// does not exist is refused with a message, the dialog staying open, instead
// of being returned.
class SaveFileDialog : public QFileDialog {
 public:
  SaveFileDialog(QWidget* parent, const QString& title) : QFileDialog(parent, title) {
    setOptions(QFileDialog::DontUseNativeDialog | QFileDialog::DontConfirmOverwrite);
    setAcceptMode(QFileDialog::AcceptSave);
    setFileMode(QFileDialog::AnyFile);
    name_box_ = findChild<QLineEdit*>("fileNameEdit");
    types_ = findChild<QComboBox*>("fileTypeCombo");
    if (!name_box_ || !types_) return;
    // Our handler takes the place of Qt's, which would rewrite the name.
    QObject::disconnect(types_, &QComboBox::activated, nullptr, nullptr);
    connect(types_, &QComboBox::activated, this, [this](int index) { UseEntry(index); });
  }

  void accept() override {
    const QStringList chosen = selectedFiles();
    if (!chosen.isEmpty() && !chosen.front().isEmpty()) {
      const QFileInfo file(chosen.front());
      const QString folder = file.absolutePath();
      if (!file.isDir() && !QFileInfo(folder).isDir()) {
        QMessageBox box(QMessageBox::Warning, windowTitle(),
                        tr("%1\nDirectory not found.\nPlease verify the correct directory name "
                           "was given.")
                            .arg(QDir::toNativeSeparators(folder)),
                        QMessageBox::Ok, this);
        box.setTextFormat(Qt::PlainText);
        box.exec();
        return;
      }
    }
    QFileDialog::accept();
  }

 private:
  // Filters the listing by the entry and leaves the name box as it was.
  void UseEntry(int index) {
    const QString name = name_box_->text();
    selectNameFilter(types_->itemText(index));
    if (name_box_->text() != name) name_box_->setText(name);
  }

  QLineEdit* name_box_ = nullptr;
  QComboBox* types_ = nullptr;
};

QString FilterText(const FileFilter& filter) {
  return Q(filter.label) + " (" + Q(filter.pattern) + ")";
}

}  // namespace

std::optional<Color> QtDesktop::ChooseColor(QWidget* parent, Color initial) {
  QColorDialog::setCustomColor(0, ToQColor(initial));
  QColorDialog dialog(ToQColor(initial), parent);
  dialog.setOption(QColorDialog::DontUseNativeDialog);
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  const QColor chosen = dialog.selectedColor();
  if (!chosen.isValid()) return std::nullopt;
  return MakeColor(chosen.red(), chosen.green(), chosen.blue());
}

std::optional<SaveDialogAnswer> QtDesktop::ChooseSaveFile(QWidget* parent, const std::string& title,
                                                          const std::string& default_path,
                                                          const std::vector<FileFilter>& filters,
                                                          int selected_filter) {
  SaveFileDialog dialog(parent, Q(title));
  QStringList names;
  for (const FileFilter& filter : filters) names << FilterText(filter);
  dialog.setNameFilters(names);
  if (selected_filter >= 0 && selected_filter < names.size()) {
    dialog.selectNameFilter(names[selected_filter]);
  }
  const QFileInfo proposed(Q(default_path));
  if (proposed.isAbsolute()) dialog.setDirectory(proposed.absolutePath());
  dialog.selectFile(proposed.fileName());
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  const QStringList chosen = dialog.selectedFiles();
  if (chosen.isEmpty() || chosen.front().isEmpty()) return std::nullopt;
  SaveDialogAnswer answer;
  answer.path = QDir::toNativeSeparators(chosen.front()).toStdString();
  answer.filter_index = static_cast<int>(names.indexOf(dialog.selectedNameFilter()));
  return answer;
}

bool QtDesktop::AskYesNo(QWidget* parent, const std::string& title, const std::string& text) {
  QMessageBox box(QMessageBox::Warning, Q(title), Q(text), QMessageBox::Yes | QMessageBox::No,
                  parent);
  box.setTextFormat(Qt::PlainText);
  return box.exec() == QMessageBox::Yes;
}

YesNoAnswer QtDesktop::AskYesNoOrDismiss(QWidget* parent, const std::string& title,
                                         const std::string& text) {
  QMessageBox box(QMessageBox::Warning, Q(title), Q(text), QMessageBox::Yes | QMessageBox::No,
                  parent);
  box.setTextFormat(Qt::PlainText);
  // Qt lets Escape and the close box press No when No is the only button
  // that declines. A hidden Cancel takes that part, so that closing the box
  // answers nothing; the box still shows only Yes and No.
  QPushButton* dismiss = box.addButton(QMessageBox::Cancel);
  dismiss->hide();
  box.setEscapeButton(dismiss);
  box.exec();
  QAbstractButton* pressed = box.clickedButton();
  if (pressed == box.button(QMessageBox::Yes)) return YesNoAnswer::kYes;
  if (pressed == box.button(QMessageBox::No)) return YesNoAnswer::kNo;
  return YesNoAnswer::kDismissed;
}

std::vector<std::string> QtDesktop::ChooseOpenFiles(QWidget* parent, const std::string& title) {
  QFileDialog dialog(parent, Q(title));
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  dialog.setFileMode(QFileDialog::ExistingFiles);
  const QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
  if (!pictures.isEmpty() && QFileInfo(pictures).isDir()) dialog.setDirectory(pictures);
  if (dialog.exec() != QDialog::Accepted) return {};
  std::vector<std::string> paths;
  for (const QString& file : dialog.selectedFiles()) paths.push_back(file.toStdString());
  return paths;
}

void QtDesktop::ShowMessage(QWidget* parent, const std::string& title, const std::string& text) {
  QMessageBox box(QMessageBox::NoIcon, Q(title), Q(text), QMessageBox::Ok, parent);
  // Paths and legends are shown as written, never as markup.
  box.setTextFormat(Qt::PlainText);
  box.exec();
}

std::string QtDesktop::AskText(QWidget* parent, const std::string& title, const std::string& prompt,
                               const std::string& initial) {
  QInputDialog dialog(parent);
  dialog.setWindowTitle(Q(title));
  dialog.setLabelText(Q(prompt));
  dialog.setTextValue(Q(initial));
  CaretAtEnd caret_at_end;
  dialog.installEventFilter(&caret_at_end);
  for (QLineEdit* edit : dialog.findChildren<QLineEdit*>()) edit->installEventFilter(&caret_at_end);
  if (dialog.exec() != QDialog::Accepted) return {};
  return dialog.textValue().toStdString();
}

QAction* QtDesktop::PopUpMenu(QMenu& menu, const QPoint& pos) { return menu.exec(pos); }

void QtDesktop::RunInternalDrag(QWidget* source) {
  auto* drag = new QDrag(source);
  auto* data = new QMimeData;
  data->setData(kInternalDragMimeType, QByteArray("1"));
  drag->setMimeData(data);
  drag->exec(Qt::CopyAction);
}

void QtDesktop::OpenInDefaultApplication(const std::string& path) {
  // A file URL hands the path to the desktop as data: it never passes
  // through a shell.
  QDesktopServices::openUrl(QUrl::fromLocalFile(Q(path)));
}

std::optional<std::string> QtDesktop::PicturesFolder() {
  const QString folder = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
  if (folder.isEmpty() || !QFileInfo(folder).isDir()) return std::nullopt;
  return folder.toStdString();
}

LocalDateTime QtDesktop::Now() {
  const QDateTime now = QDateTime::currentDateTime();
  return LocalDateTime{now.date().year(), now.date().month(),  now.date().day(),
                       now.time().hour(), now.time().minute(), now.time().second()};
}

}  // namespace quillon
