// The real Qt dialogs, answered from inside their own modal loops.
#include "app/qt_desktop.h"

#include <QAbstractButton>
#include <QApplication>
#include <QColorDialog>
#include <QComboBox>
#include <QFileDialog>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QTest>
#include <QTimer>
#include <fstream>
#include <functional>

#include "tests/app/app_fixture.h"
#include "tests/support/test_paths.h"

namespace quillon::testing {
namespace {

// Runs `answer` on the modal dialog once it is shown.
void WhenShown(std::function<void(QWidget*)> answer) {
  // The dialog calls block, so the answer has to be queued before them; the zero timer fires once
  // the dialog's own event loop runs. The answer is copied because this function has returned by
  // then. Whatever it captures by reference must live until the dialog call returns. A failed
  // ASSERT leaves only the lambda, not the test.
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
    // "Sunset" has six characters, so position 6 is just after the last one. With no selection,
    // the insert below appends and gives "Sunset glow"; with the text selected it would replace
    // it.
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
  // Filter indexes count from 0 in this order. The 1 passed below preselects PNG, and the 2
  // expected in the answer is BMP.
  const std::vector<FileFilter> filters = {
      {"Fichier JPG", "*.jpg"}, {"Fichier PNG", "*.png"}, {"Fichier BMP", "*.bmp"}};
  WhenShown([&dir](QWidget* widget) {
    auto* dialog = qobject_cast<QFileDialog*>(widget);
    ASSERT_NE(dialog, nullptr);
    // The test finds and drives child widgets such as "fileNameEdit", which exist only in Qt's own
    // dialog, not in a native one.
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
    // The filter and the typed suffix disagree on purpose: the answer must carry index 2 for BMP
    // and still keep "strip.png" as typed.
    dialog->selectNameFilter("Fichier BMP (*.bmp)");
    name->setText("strip.png");
    // QFileDialog makes accept() protected, so it is called through the base class; being virtual,
    // it still runs the file dialog's own checks.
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

// One step of the user in the save dialog.
struct SaveStep {
  // The kind decides which field is read: name for kType, entry for kChoose, neither for kConfirm.
  enum Kind { kType, kChoose, kConfirm } kind;
  QString name = {};  // typed over the name box
  int entry = 0;      // chosen in the type list with the arrow keys
};

SaveStep Type(const QString& name) { return {SaveStep::kType, name}; }
SaveStep Choose(int entry) { return {SaveStep::kChoose, {}, entry}; }
SaveStep Confirm() { return {SaveStep::kConfirm}; }

// One row of the table below: the user's steps, then the path, filter index and number of refusals
// they must lead to.
struct SaveDialogCase {
  const char* name;
  std::vector<SaveStep> steps;  // a final Confirm follows
  std::string path;             // the answer, relative to the dialog's folder
  int entry;
  int refusals;  // messages shown while the dialog stayed open
};

class SaveDialogTest : public AppTest, public ::testing::WithParamInterface<SaveDialogCase> {};

// Plays all steps of a case from a single callback inside the dialog's modal loop. The last
// Confirm must close the dialog, and only then does ChooseSaveFile return and the checks after it
// run.
TEST_P(SaveDialogTest, NameIsReturnedAsTypedInAnExistingFolder) {
  QtDesktop desktop;
  const std::filesystem::path dir = MakeTempDir();
  const std::vector<FileFilter> filters = {
      {"Fichier JPG", "*.jpg"}, {"Fichier PNG", "*.png"}, {"Fichier BMP", "*.bmp"}};
  std::vector<QString> refusals;
  WhenShown([&](QWidget* widget) {
    auto* dialog = qobject_cast<QFileDialog*>(widget);
    ASSERT_NE(dialog, nullptr);
    auto* name = dialog->findChild<QLineEdit*>("fileNameEdit");
    auto* types = dialog->findChild<QComboBox*>("fileTypeCombo");
    ASSERT_TRUE(name && types);
    std::vector<SaveStep> steps = GetParam().steps;
    steps.push_back(Confirm());
    for (const SaveStep& step : steps) {
      if (step.kind == SaveStep::kType) {
        name->selectAll();
        // Real key presses make the line edit report a user's edit, which setText() does not.
        QTest::keyClicks(name, step.name);
      } else if (step.kind == SaveStep::kChoose) {
        // The list starts at entry 1, the filter passed in. Choose(0) therefore sends one Up, and
        // Choose(2) followed by Choose(0) sends one Down and then two Ups.
        while (types->currentIndex() != step.entry) {
          QTest::keyClick(types, types->currentIndex() < step.entry ? Qt::Key_Down : Qt::Key_Up);
        }
      } else {
        // A refusal comes as a message box over the dialog; it is read
        // and closed.
        QTimer::singleShot(0, [&refusals, dialog] {
          QWidget* top = QApplication::activeModalWidget();
          auto* box = qobject_cast<QMessageBox*>(top);
          // When the name is accepted no message box appears, so the timer finds the file dialog
          // itself, or no modal widget, and has nothing to record.
          if (!box || top == dialog) return;
          EXPECT_EQ(box->textFormat(), Qt::PlainText);
          refusals.push_back(box->text());
          box->accept();
        });
        // A refusal opens its message box inside this key press, which returns only when the box
        // is closed. That is why the timer that closes it is started first.
        QTest::keyClick(name, Qt::Key_Return);
        // If no box came up, the timer is still pending; running it here keeps it from firing
        // during a later step.
        QCoreApplication::processEvents();
      }
    }
  });
  std::optional<SaveDialogAnswer> answer =
      desktop.ChooseSaveFile(nullptr, "", (dir / "Image_2017-08-21_153012").string(), filters, 1);
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->path, (dir / GetParam().path).string());
  EXPECT_EQ(answer->filter_index, GetParam().entry);
  ASSERT_EQ(static_cast<int>(refusals.size()), GetParam().refusals);
  for (const QString& text : refusals) {
    // A refusal names the folder that is missing, not the file: typing "missing/strip" must give
    // the path of "missing" on the message's first line.
    EXPECT_TRUE(text.startsWith(QString::fromStdString((dir / "missing").string()) + "\n"))
        << text.toStdString();
  }
}

// Choosing a type never edits the name: "strip.bmp" keeps its suffix with entry 0, and the ".08"
// of "Image_2017.08" is not replaced as if it were one. In the last case the first Confirm is
// refused, the dialog stays open, and a plain name then succeeds with the entry still at 1.
INSTANTIATE_TEST_SUITE_P(
    Interactions, SaveDialogTest,
    ::testing::Values(
        SaveDialogCase{"TypeThenChoose", {Type("strip.png"), Choose(0)}, "strip.png", 0, 0},
        SaveDialogCase{"ChooseThenType", {Choose(0), Type("strip.png")}, "strip.png", 0, 0},
        SaveDialogCase{
            "TypeThenChooseTwice", {Type("strip.bmp"), Choose(2), Choose(0)}, "strip.bmp", 0, 0},
        SaveDialogCase{"ProposedNameWithADotThenChoose",
                       {Type("Image_2017.08"), Choose(2)},
                       "Image_2017.08",
                       2,
                       0},
        SaveDialogCase{"MissingFolderIsRefused",
                       {Type("missing/strip"), Confirm(), Type("strip")},
                       "strip",
                       1,
                       1}),
    [](const ::testing::TestParamInfo<SaveDialogCase>& info) {
      // GoogleTest builds the test's name from this, so case names must be unique and hold only
      // letters, digits and underscores.
      return std::string(info.param.name);
    });

TEST_F(QtDesktopTest, MessageBoxesShowMarkupAsText) {
  QtDesktop desktop;
  const QString text = "File: /tmp/<b>bold</b><img src=x.png>.png";
  WhenShown([&text](QWidget* widget) {
    auto* box = qobject_cast<QMessageBox*>(widget);
    ASSERT_NE(box, nullptr);
    // text() returns the raw string whatever the format, so this is the check that matters: with
    // Qt's default automatic format, these tags would be rendered.
    EXPECT_EQ(box->textFormat(), Qt::PlainText);
    EXPECT_EQ(box->text(), text);
    box->button(QMessageBox::Ok)->click();
  });
  desktop.ShowMessage(nullptr, "Informations", text.toStdString());
  WhenShown([](QWidget* widget) {
    auto* box = qobject_cast<QMessageBox*>(widget);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->textFormat(), Qt::PlainText);
    box->button(QMessageBox::No)->click();
  });
  EXPECT_FALSE(desktop.AskYesNo(nullptr, "Attention", text.toStdString()));
}

TEST_F(QtDesktopTest, ColourChooserStartsOnTheCurrentColour) {
  QtDesktop desktop;
  WhenShown([](QWidget* widget) {
    auto* dialog = qobject_cast<QColorDialog*>(widget);
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->testOption(QColorDialog::DontUseNativeDialog));
    EXPECT_EQ(dialog->currentColor(), QColor(0x12, 0x34, 0x56));
    // Custom colours are static in QColorDialog, shared by all its instances, so the first one can
    // be read without the dialog.
    EXPECT_EQ(QColorDialog::customColor(0), QColor(0x12, 0x34, 0x56));
    dialog->setCurrentColor(QColor(255, 0, 0));
    dialog->accept();
  });
  // Color keeps red in its lowest byte, so pure red is 0x0000FF, not 0xFF0000.
  EXPECT_EQ(desktop.ChooseColor(nullptr, MakeColor(0x12, 0x34, 0x56)), Color{0x0000FF});
  WhenShown([](QWidget* dialog) { static_cast<QDialog*>(dialog)->reject(); });
  // Cancelling gives an empty optional rather than the starting colour, so a caller can tell it
  // from choosing white.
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

// One way of closing the question, performed on the open box, and the answer it must produce.
struct DismissCase {
  const char* name;
  std::function<void(QMessageBox&)> act;
  YesNoAnswer expected;
};

// The quit question: Escape and the close box answer nothing, unlike the
// plain yes/no box where Qt lets them press No.
TEST_F(QtDesktopTest, DismissableQuestionTellsEscapeAndCloseFromNo) {
  const DismissCase cases[] = {
      {"Yes", [](QMessageBox& box) { box.button(QMessageBox::Yes)->click(); }, YesNoAnswer::kYes},
      {"No", [](QMessageBox& box) { box.button(QMessageBox::No)->click(); }, YesNoAnswer::kNo},
      {"Escape", [](QMessageBox& box) { QTest::keyClick(&box, Qt::Key_Escape); },
       YesNoAnswer::kDismissed},
      {"close box", [](QMessageBox& box) { box.close(); }, YesNoAnswer::kDismissed},
  };
  QtDesktop desktop;
  // Each row opens a new box. The callback may hold the row by reference because the question
  // below blocks until the callback has closed the box.
  for (const DismissCase& c : cases) {
    SCOPED_TRACE(c.name);
    WhenShown([&c](QWidget* widget) {
      auto* box = qobject_cast<QMessageBox*>(widget);
      ASSERT_NE(box, nullptr);
      EXPECT_EQ(box->icon(), QMessageBox::Warning);
      EXPECT_EQ(box->windowTitle(), "Attention");
      // Only Yes and No are on show.
      int shown = 0;
      // Visible buttons are counted, not the length of buttons(), so a hidden button in the box
      // does not fail the check.
      for (QAbstractButton* button : box->buttons()) shown += button->isVisible() ? 1 : 0;
      EXPECT_EQ(shown, 2);
      EXPECT_TRUE(box->button(QMessageBox::Yes)->isVisible());
      EXPECT_TRUE(box->button(QMessageBox::No)->isVisible());
      c.act(*box);
    });
    EXPECT_EQ(desktop.AskYesNoOrDismiss(nullptr, "Attention", "Sauve now ?"), c.expected);
  }
}

TEST_F(QtDesktopTest, OpenDialogTakesSeveralExistingFiles) {
  QtDesktop desktop;
  const std::filesystem::path dir = MakeTempDir();
  // Both files must be on disk, since the ExistingFiles mode rejects names that are not. Each
  // temporary stream closes at the end of its statement, before the dialog opens.
  std::ofstream((dir / "a.png").string()) << "a";
  std::ofstream((dir / "b.png").string()) << "b";
  WhenShown([&dir](QWidget* widget) {
    auto* dialog = qobject_cast<QFileDialog*>(widget);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->fileMode(), QFileDialog::ExistingFiles);
    EXPECT_EQ(dialog->acceptMode(), QFileDialog::AcceptOpen);
    EXPECT_EQ(dialog->windowTitle(), "Load Images");
    dialog->setDirectory(QString::fromStdString(dir.string()));
    // Quoted names with a space between are how QFileDialog writes several files in its name box.
    // They are relative to the folder, so setDirectory() comes first.
    dialog->selectFile("\"a.png\" \"b.png\"");
    static_cast<QDialog*>(dialog)->accept();
  });
  EXPECT_EQ(desktop.ChooseOpenFiles(nullptr, "Load Images"),
            (std::vector<std::string>{(dir / "a.png").string(), (dir / "b.png").string()}));
  WhenShown([](QWidget* dialog) { static_cast<QDialog*>(dialog)->reject(); });
  EXPECT_TRUE(desktop.ChooseOpenFiles(nullptr, "Load Images").empty());
}

TEST_F(QtDesktopTest, PicturesFolderMustExist) {
  QtDesktop desktop;
  // Kept so that the real home can be put back at the end; the lookup below runs against a
  // temporary one.
  const QByteArray home = qgetenv("HOME");
  const std::filesystem::path dir = MakeTempDir();
  qputenv("HOME", QByteArray::fromStdString(dir.string()));
  qputenv("XDG_PICTURES_DIR", QByteArray());
  // Without this variable the user's folder settings are looked for under HOME/.config, which the
  // temporary home lacks, so the lookup falls back to HOME/Pictures.
  qunsetenv("XDG_CONFIG_HOME");
  // The folder has a known path here but does not exist yet, so there is no answer; creating it is
  // the only change before the next call.
  EXPECT_FALSE(desktop.PicturesFolder());
  std::filesystem::create_directory(dir / "Pictures");
  EXPECT_EQ(desktop.PicturesFolder(), (dir / "Pictures").string());
  // The checks above are EXPECT, not ASSERT, so a failed one still reaches this line.
  qputenv("HOME", home);
}

}  // namespace
}  // namespace quillon::testing
