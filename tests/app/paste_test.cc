// Paste into a slot: a list of files as a drop, image data kept as a PNG
// named by its content.
#include "app/paste.h"

#include <QApplication>
#include <QClipboard>
#include <QImage>
#include <QMimeData>
#include <QUrl>
#include <cstdlib>

#include "imagefiles/image_reading.h"
#include "tests/app/app_fixture.h"
#include "tests/support/test_paths.h"

namespace quillon::testing {
namespace {

// Puts a file list, a picture or nothing on the clipboard, routes a paste to a slot as the window
// would, then reads the result back from the page, the slot view and the Undo entry. XDG_DATA_HOME
// points at a fresh temporary folder before Start(), so pasted pictures land where a test can
// count them. TearDown() removes the variable before the base class cleans up.
class PasteTest : public AppTest {
 protected:
  void SetUp() override {
    data_home_ = MakeTempDir();
    setenv("XDG_DATA_HOME", data_home_.c_str(), 1);
    Start();
  }
  void TearDown() override {
    unsetenv("XDG_DATA_HOME");
    AppTest::TearDown();
  }
  void PasteKeyOn(int slot) {
    // Slots count from 1 and view handles run consecutively, so slot 3 is kFirstSlotViewHandle +
    // 2.
    Route(ControlEvent{kFirstSlotViewHandle + slot - 1, ControlKind::kPasteKey});
  }
  std::filesystem::path data_home_;
};

TEST_F(PasteTest, FilesLoadIntoTheSlotAndTheOnesAfterIt) {
  const std::string a = MakePng("a.png", 30, 20);
  const std::string b = MakePng("b.png", 40, 20);
  auto* data = new QMimeData;
  data->setUrls({QUrl::fromLocalFile(QString::fromStdString(a)),
                 QUrl::fromLocalFile(QString::fromStdString(b))});
  QGuiApplication::clipboard()->setMimeData(data);
  PasteKeyOn(3);
  EXPECT_EQ(app().page.Slot(3).path, a);
  EXPECT_EQ(app().page.Slot(4).path, b);
  EXPECT_EQ(QApplication::focusWidget(), &SlotView(3));
  EXPECT_EQ(window().menu_action(kCmdUndo)->text().toStdString(), "&Undo Load Images\tControl + Z");
}

TEST_F(PasteTest, ImageDataIsKeptAsAPngNamedByItsContent) {
  QImage picture(40, 30, QImage::Format_RGB32);
  picture.fill(QColor(0x12, 0x34, 0x56));
  QGuiApplication::clipboard()->setImage(picture);
  // Through the slot menu's entry.
  desktop_.menu_choices.push_back("Paste");
  Route(ControlEvent{SlotView(2).handle(), ControlKind::kRightClick});
  const std::filesystem::path folder = data_home_ / "quillon-gfx" / "pasted";
  EXPECT_EQ(PastedImageFolder(), folder.string());
  const std::filesystem::path kept = app().page.Slot(2).path;
  EXPECT_EQ(kept.parent_path(), folder);
  EXPECT_EQ(kept.extension(), ".png");
  EXPECT_EQ(kept.stem().string().size(), 64u);  // a SHA-256 in hex
  std::optional<LoadedImage> loaded = LoadImageFile(kept.string());
  ASSERT_TRUE(loaded);
  EXPECT_EQ(loaded->width(), 40);
  EXPECT_EQ(loaded->height(), 30);
  // The last pixel of the 40 x 30 picture: row 29, column 39. A wrong stride or a cropped copy
  // would show here first.
  const uint8_t* pixel = loaded->Row(29) + 39 * loaded->bytes_per_pixel();
  EXPECT_EQ(pixel[0], 0x56);  // B, G, R
  EXPECT_EQ(pixel[1], 0x34);
  EXPECT_EQ(pixel[2], 0x12);
  // The view grows the picture fivefold and keeps its 4:3 shape: 40 x 30 becomes 200 x 150.
  EXPECT_EQ(SlotView(2).size(), QSize(200, 150));
  // The same picture again is the same file; no second copy is made.
  const auto written = std::filesystem::last_write_time(kept);
  PasteKeyOn(5);
  EXPECT_EQ(app().page.Slot(5).path, kept.string());
  // An unchanged write time rules out rewriting the file, and the single folder entry below rules
  // out a copy under another name.
  EXPECT_EQ(std::filesystem::last_write_time(kept), written);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder),
                          std::filesystem::directory_iterator()),
            1);
}

TEST_F(PasteTest, AnEmptyClipboardChangesNothing) {
  QGuiApplication::clipboard()->clear();
  PasteKeyOn(1);
  EXPECT_TRUE(app().page.Slot(1).path.empty());
  // Undo stays disabled because a paste of nothing must not record a step.
  EXPECT_FALSE(window().menu_action(kCmdUndo)->isEnabled());
}

}  // namespace
}  // namespace quillon::testing
