// The real Qt dialogs, answered from inside their own modal loops.
#include "app/qt_desktop.h"

#include <QAbstractButton>
#include <QApplication>
#include <QColorDialog>
#include <QFileDialog>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QTimer>
#include <functional>

#include "tests/app/app_fixture.h"
#include "tests/support/test_paths.h"

namespace quillon::testing {
namespace {

// Runs `answer` on the modal dialog once it is shown.
void WhenShown(std::function<void(QWidget*)> answer) {
  QTimer::singleShot(0, [answer] {
    QWidget* dialog = QApplication::activeModalWidget();
    ASSERT_NE(dialog, nullptr);
    answer(dialog);
  });
}

using QtDesktopTest = AppTest;

TEST_F(QtDesktopTest, InputBoxPutsTheCaretAfterTheText) {
  QtDesktop desktop;
  WhenShown([](QWidget* dialog) {
    auto* edit = dialog->findChild<QLineEdit*>();
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(dialog->windowTitle(), "Text to print");
    EXPECT_EQ(edit->text(), "Sunset");
    EXPECT_EQ(edit->cursorPosition(), 6);
    EXPECT_FALSE(edit->hasSelectedText());
    edit->insert(" glow");
    static_cast<QDialog*>(dialog)->accept();
  });
  EXPECT_EQ(desktop.AskText(nullptr, "Text to print", "Write", "Sunset"), "Sunset glow");
  WhenShown([](QWidget* dialog) { static_cast<QDialog*>(dialog)->reject(); });
  EXPECT_EQ(desktop.AskText(nullptr, "Text to print", "Write", "Sunset"), "");
}

TEST_F(QtDesktopTest, SaveDialogOpensOnTheProposedNameWithoutQuestionsOrSuffix) {
  QtDesktop desktop;
  const std::filesystem::path dir = MakeTempDir();
  const std::vector<FileFilter> filters = {
      {"Fichier JPG", "*.jpg"}, {"Fichier PNG", "*.png"}, {"Fichier BMP", "*.bmp"}};
  WhenShown([&dir](QWidget* widget) {
    auto* dialog = qobject_cast<QFileDialog*>(widget);
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->testOption(QFileDialog::DontUseNativeDialog));
    EXPECT_TRUE(dialog->testOption(QFileDialog::DontConfirmOverwrite));
    EXPECT_TRUE(dialog->defaultSuffix().isEmpty());
    EXPECT_EQ(dialog->acceptMode(), QFileDialog::AcceptSave);
    EXPECT_EQ(dialog->nameFilters(),
              QStringList({"Fichier JPG (*.jpg)", "Fichier PNG (*.png)", "Fichier BMP (*.bmp)"}));
    EXPECT_EQ(dialog->selectedNameFilter(), "Fichier PNG (*.png)");
    EXPECT_EQ(dialog->directory().absolutePath().toStdString(), dir.string());
    auto* name = dialog->findChild<QLineEdit*>("fileNameEdit");
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(name->text(), "Image_2017-08-21_153012");
    dialog->selectNameFilter("Fichier BMP (*.bmp)");
    name->setText("strip.png");
    static_cast<QDialog*>(dialog)->accept();
  });
  std::optional<SaveDialogAnswer> answer =
      desktop.ChooseSaveFile(nullptr, "", (dir / "Image_2017-08-21_153012").string(), filters, 1);
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->path, (dir / "strip.png").string());
  EXPECT_EQ(answer->filter_index, 2);
  WhenShown([](QWidget* dialog) { static_cast<QDialog*>(dialog)->reject(); });
  EXPECT_FALSE(desktop.ChooseSaveFile(nullptr, "", "name", filters, 1));
}

TEST_F(QtDesktopTest, ColourChooserStartsOnTheCurrentColour) {
  QtDesktop desktop;
  WhenShown([](QWidget* widget) {
    auto* dialog = qobject_cast<QColorDialog*>(widget);
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->testOption(QColorDialog::DontUseNativeDialog));
    EXPECT_EQ(dialog->currentColor(), QColor(0x12, 0x34, 0x56));
    EXPECT_EQ(QColorDialog::customColor(0), QColor(0x12, 0x34, 0x56));
    dialog->setCurrentColor(QColor(255, 0, 0));
    dialog->accept();
  });
  EXPECT_EQ(desktop.ChooseColor(nullptr, MakeColor(0x12, 0x34, 0x56)), Color{0x0000FF});
  WhenShown([](QWidget* dialog) { static_cast<QDialog*>(dialog)->reject(); });
  EXPECT_FALSE(desktop.ChooseColor(nullptr, 0xFFFFFF));
}

TEST_F(QtDesktopTest, YesNoBoxWarns) {
  QtDesktop desktop;
  WhenShown([](QWidget* widget) {
    auto* box = qobject_cast<QMessageBox*>(widget);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->icon(), QMessageBox::Warning);
    EXPECT_EQ(box->windowTitle(), "Attention");
    EXPECT_EQ(box->text(), "Overwrite?");
    EXPECT_EQ(box->standardButtons(), QMessageBox::Yes | QMessageBox::No);
    box->button(QMessageBox::Yes)->click();
  });
  EXPECT_TRUE(desktop.AskYesNo(nullptr, "Attention", "Overwrite?"));
}

TEST_F(QtDesktopTest, PicturesFolderMustExist) {
  QtDesktop desktop;
  const QByteArray home = qgetenv("HOME");
  const std::filesystem::path dir = MakeTempDir();
  qputenv("HOME", QByteArray::fromStdString(dir.string()));
  qputenv("XDG_PICTURES_DIR", QByteArray());
  qunsetenv("XDG_CONFIG_HOME");
  EXPECT_FALSE(desktop.PicturesFolder());
  std::filesystem::create_directory(dir / "Pictures");
  EXPECT_EQ(desktop.PicturesFolder(), (dir / "Pictures").string());
  qputenv("HOME", home);
}

}  // namespace
}  // namespace quillon::testing
