#include "app/qt_desktop.h"

#include <QColorDialog>
#include <QDateTime>
#include <QDesktopServices>
#include <QDir>
#include <QDrag>
#include <QFileDialog>
#include <QFileInfo>
#include <QInputDialog>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QStandardPaths>
#include <QUrl>

#include "app/image_view.h"

namespace quillon {
namespace {

QString Q(const std::string& text) { return QString::fromStdString(text); }

QColor ToQColor(Color c) { return QColor(RedOf(c), GreenOf(c), BlueOf(c)); }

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
  QFileDialog dialog(parent, Q(title));
  dialog.setOptions(QFileDialog::DontUseNativeDialog | QFileDialog::DontConfirmOverwrite);
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setFileMode(QFileDialog::AnyFile);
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
  return box.exec() == QMessageBox::Yes;
}

void QtDesktop::ShowMessage(QWidget* parent, const std::string& title, const std::string& text) {
  QMessageBox box(QMessageBox::NoIcon, Q(title), Q(text), QMessageBox::Ok, parent);
  box.exec();
}

std::string QtDesktop::AskText(QWidget* parent, const std::string& title, const std::string& prompt,
                               const std::string& initial) {
  QInputDialog dialog(parent);
  dialog.setWindowTitle(Q(title));
  dialog.setLabelText(Q(prompt));
  dialog.setTextValue(Q(initial));
  // The field gets its focus when the box shows, which would select the
  // whole text; the caret belongs at the end so that typing appends.
  dialog.show();
  if (QLineEdit* edit = dialog.findChild<QLineEdit*>()) {
    edit->deselect();
    edit->end(false);
  }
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
