// Seeded random sequences of the program's own events, each raised through
// RouteEvent on the real program, checked after every event against a plain
// model of the page kept here: slot records, the strip's layout, every slot view's
// picture, tooltip and place, legends, UnsavedFlag, the status text, the
// desktop calls, and every strip written or previewed, pixel by pixel,
// against this file's own composition of the model's page.
//
// QUILLON_RANDOM_SEQUENCES=N runs N sequences instead of the default,
// QUILLON_RANDOM_EVENTS=N makes each N events long, and QUILLON_RANDOM_SEED=S
// runs the one sequence of seed S. A failure names its seed and prints the
// shortest sequence that still fails, found by leaving events out one at a
// time.
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QEvent>
#include <QScrollArea>
#include <QWidget>
#include <algorithm>
#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "app/startup.h"
#include "image/fill.h"
#include "imagefiles/image_reading.h"
#include "imagefiles/image_writing.h"
#include "page/caption_rule.h"
#include "tests/app/app_fixture.h"
#include "tests/support/test_paths.h"

namespace quillon::testing {
namespace {

namespace fs = std::filesystem;

constexpr int kSlots = 25;
constexpr int kTile = 200;
constexpr int64_t kMargin = 10;
// Under AddressSanitizer every event costs about five times as much; the
// sanitizer build runs fewer sequences so that `make test` stays short, the
// normal build runs them all.
#if defined(__SANITIZE_ADDRESS__)
constexpr int kDefaultSequences = 25;
#else
constexpr int kDefaultSequences = 200;
#endif
constexpr int kDefaultEvents = 200;

int EnvInt(const char* name, int fallback) {
  const char* value = std::getenv(name);
  return value && *value ? std::atoi(value) : fallback;
}

// ---------------------------------------------------------------------------
// The files that sequences drop.

// Fixtures of every format the program reads, a few under names that need
// care (spaces, non-ASCII, markup), and files that fail to load.
struct DropFiles {
  std::vector<std::string> good;  // paths
  std::vector<Image> full;        // decoded, per good path
  std::vector<Image> thumbnails;  // what a slot view should show
  std::string bad;                // exists, decodes as nothing
  std::string folder;
  std::string missing;

  static const DropFiles& Get() {
    static const DropFiles files = Make();
    return files;
  }

 private:
  static DropFiles Make() {
    DropFiles files;
    const fs::path dir = MakeTempDir();
    const std::vector<std::pair<std::string, std::string>> sources = {
        {"library/rgb.png", "rgb.png"},
        {"library/palette-trns.png", "été 日本.png"},
        {"library/rgb.jpg", "rgb.jpg"},
        {"library/grey.jpg", "grey <b>bold.jpg"},
        {"library/rgb.jp2", "rgb.jp2"},
        {"library/rgba.j2k", "rgba.j2k"},
        {"library/rgb.tif", "rgb.tif"},
        {"library/interlaced.gif", "interlaced.gif"},
        {"library/transparent.gif", "transparent.gif"},
        {"own/bmp-24bit.bmp", "bmp 24.bmp"},
        {"own/bmp-rle8.bmp", "rle8.bmp"},
        {"own/tga-32.tga", "tga-32.tga"},
        {"own/tga-24-rle.tga", "tga-24-rle.tga"},
        {"own/ico-png.ico", "ico-png.ico"},
        {"own/ico-and-mask.ico", "ico-and-mask.ico"},
    };
    for (const auto& [source, name] : sources) {
      const fs::path path = dir / fs::path(name);
      fs::copy_file(Fixture(source), path);
      std::optional<LoadedImage> image = LoadImageFile(path.string());
      EXPECT_TRUE(image) << source;
      if (!image) continue;
      std::optional<Image> thumbnail = image->Clone();
      MakeThumbnail(*thumbnail, kTile);
      files.good.push_back(path.string());
      files.full.push_back(std::move(*image));
      files.thumbnails.push_back(std::move(*thumbnail));
    }
    files.bad = (dir / "not an image.png").string();
    std::ofstream(files.bad) << "PNG? no.";
    files.folder = (dir / "a folder").string();
    fs::create_directory(files.folder);
    files.missing = (dir / "missing.png").string();
    return files;
  }
};

// ---------------------------------------------------------------------------
// One event with every random choice drawn in advance, so that a sequence
// can be replayed and shortened.

enum class OpKind {
  kDrop,
  kDragStart,
  kPrivateDrop,
  kRightClick,
  kSlotMenuCommand,
  kNewPage,
  kColour,
  kStayOnTop,
  kPreviewToggle,
  kPreviewClose,
  kSave,
  kMainSize,
  kPreviewSize,
};

// What a file drop carries, after the good fixtures.
enum DropWhat { kDropBad = 0, kDropSeveral, kDropFolder, kDropMissing, kDropOther };
// How Save is answered.
enum SaveAnswer { kCancel, kNewName, kExistingYes, kExistingNo, kFolderYes, kFolderNo, kAnswers };
// Legend answers: cancel, short, long, non-ASCII.
constexpr int kLegendAnswers = 4;

struct Op {
  OpKind kind = OpKind::kNewPage;
  int slot = 0;     // 1..25, or 0 for a view that is no slot
  int choice = 0;   // per kind
  int variant = 0;  // per kind: which trigger, which answer
  Color color = 0;
  int width = 0;
  int height = 0;
};

Op RandomOp(std::mt19937& rng) {
  auto pick = [&rng](int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); };
  // Mostly slots, now and then a view that is no slot.
  auto slot = [&] { return pick(20) == 0 ? 0 : 1 + pick(kSlots); };
  Op op;
  op.variant = pick(4);
  const int roll = pick(100);
  if (roll < 30) {
    op.kind = OpKind::kDrop;
    op.slot = slot();
    const int good = static_cast<int>(DropFiles::Get().good.size());
    op.choice = pick(4) == 0 ? good + pick(kDropOther) : pick(good);
  } else if (roll < 40) {
    op.kind = OpKind::kDragStart;
    op.slot = slot();
  } else if (roll < 50) {
    op.kind = OpKind::kPrivateDrop;
    op.slot = slot();
  } else if (roll < 60) {
    op.kind = OpKind::kRightClick;
    op.slot = slot();
    op.choice = pick(3);
    op.variant = pick(kLegendAnswers);
  } else if (roll < 63) {
    op.kind = OpKind::kSlotMenuCommand;
    op.choice = 1 + pick(2);
    op.variant = pick(kLegendAnswers);
  } else if (roll < 65) {
    op.kind = OpKind::kNewPage;
  } else if (roll < 71) {
    op.kind = OpKind::kColour;
    op.choice = pick(3);
    static constexpr std::array<Color, 4> kColours = {0x0000FF, 0x000000, 0xFFFFFF, 0x87CEFA};
    op.color = pick(2) == 0 ? kColours[static_cast<size_t>(pick(4))] : Color(rng() & 0xFFFFFF);
  } else if (roll < 74) {
    op.kind = OpKind::kStayOnTop;
  } else if (roll < 80) {
    op.kind = OpKind::kPreviewToggle;
  } else if (roll < 83) {
    op.kind = OpKind::kPreviewClose;
  } else if (roll < 94) {
    op.kind = OpKind::kSave;
    op.choice = pick(kAnswers);
    op.variant = pick(3);
    op.width = pick(3);   // the dialog's entry
    op.height = pick(2);  // "and Show." ticked
  } else if (roll < 97) {
    op.kind = OpKind::kMainSize;
    op.width = 300 + pick(900);
    op.height = 250 + pick(600);
  } else {
    op.kind = OpKind::kPreviewSize;
    op.width = 200 + pick(900);
    op.height = 100 + pick(600);
  }
  return op;
}

std::vector<Op> RandomSequence(uint32_t seed, int events) {
  std::mt19937 rng(seed);
  std::vector<Op> ops;
  for (int i = 0; i < events; ++i) ops.push_back(RandomOp(rng));
  return ops;
}

std::string LegendAnswer(int variant) {
  switch (variant) {
    case 1:
      return "Sunset";
    case 2: {
      std::string text;
      for (int i = 0; i < 300; ++i) text += "long legend " + std::to_string(i) + " ";
      return text;
    }
    case 3:
      return "Été à Kyōto 日本 — «ü» ☀ <i>x</i>";
    default:
      return "";
  }
}

std::string DropText(const Op& op) {
  const DropFiles& files = DropFiles::Get();
  const int good = static_cast<int>(files.good.size());
  if (op.choice < good) return files.good[static_cast<size_t>(op.choice)];
  switch (op.choice - good) {
    case kDropBad:
      return files.bad;
    case kDropSeveral:
      return files.good[0] + "\n" + files.good[1];
    case kDropFolder:
      return files.folder;
    default:
      return files.missing;
  }
}

std::string Describe(const Op& op) {
  std::ostringstream out;
  const std::string where =
      op.slot == 0 ? "a view that is no slot" : "slot " + std::to_string(op.slot);
  switch (op.kind) {
    case OpKind::kDrop:
      out << "drop \"" << DropText(op) << "\" on " << where;
      break;
    case OpKind::kDragStart:
      out << "drag start on " << where;
      break;
    case OpKind::kPrivateDrop:
      out << "internal drop on " << where;
      break;
    case OpKind::kRightClick:
      out << "right click on " << where << ", menu "
          << (op.choice == 0   ? "dismissed"
              : op.choice == 1 ? "Informations"
                               : "Legend")
          << ", legend answer " << op.variant;
      break;
    case OpKind::kSlotMenuCommand:
      out << (op.choice == 1 ? "Informations" : "Legend") << " command, legend answer "
          << op.variant;
      break;
    case OpKind::kNewPage:
      out << "New Page";
      break;
    case OpKind::kColour:
      out << "background colour ";
      if (op.choice == 0) out << "cancelled";
      if (op.choice == 1) out << "the one in use";
      if (op.choice == 2) out << "0x" << std::hex << op.color << std::dec;
      break;
    case OpKind::kStayOnTop:
      out << "Stay on Top";
      break;
    case OpKind::kPreviewToggle:
      out << "Preview";
      break;
    case OpKind::kPreviewClose:
      out << "close the preview";
      break;
    case OpKind::kSave: {
      static constexpr const char* kAnswerNames[] = {
          "cancel",        "a new name",  "an existing name, Yes", "an existing name, No",
          "a folder, Yes", "a folder, No"};
      out << "save (trigger " << op.variant << ") answered with " << kAnswerNames[op.choice]
          << ", entry " << op.width << (op.height ? ", and Show." : "");
      break;
    }
    case OpKind::kMainSize:
      out << "main window size " << op.width << "x" << op.height;
      break;
    case OpKind::kPreviewSize:
      out << "preview size " << op.width << "x" << op.height;
      break;
  }
  return out.str();
}

// ---------------------------------------------------------------------------
// The model: what the page and the board should hold.

struct ModelSlot {
  std::string path;
  std::string legend;
  int64_t width = 0;
  int64_t height = 0;
  int file = -1;       // index of the good file whose picture drew at load
  bool draws = false;  // the path decoded when it was put here
  int picture = -1;    // good file whose thumbnail the view shows; -1 blank
  std::string tooltip;
};

struct Model {
  std::array<ModelSlot, kSlots + 1> slots;  // 1-based
  Color background = 0xFFFFFF;
  int unsaved = 0;
  bool on_top = false;
  int drag_source = 0;  // slot number
  int context_slot = 0;
  std::string status;
  std::optional<Image> preview;    // the strip the open preview shows
  std::vector<std::string> calls;  // desktop calls expected for this event
};

// Legends print through this stand-in for the toolkit's text, so that the
// model can draw them without a font: a block of ink, kCaptionCharWidth a
// byte of text, cut at the image's width, kCaptionHeight high.
constexpr int kCaptionCharWidth = 3;
constexpr int kCaptionHeight = 11;

int64_t CaptionWidth(const std::string& legend, int64_t max_width) {
  return std::min<int64_t>(max_width, kCaptionCharWidth * static_cast<int64_t>(legend.size()));
}

std::optional<Image> BlockCaption(const std::string& text, int64_t max_width,
                                  const CaptionStyle& style) {
  if (text.empty()) return std::nullopt;
  std::optional<Image> block =
      CreateFilledImage(CaptionWidth(text, max_width), kCaptionHeight, style.ink);
  return block;
}

bool PrintsCaption(const ModelSlot& slot) {
  return !slot.path.empty() && slot.draws && !slot.legend.empty();
}

// The strip's size from the pictures that draw now: a margin, then each
// one's width and a margin; a margin above the tallest; below the images a
// band of the caption's height and a margin when any legend prints. A file
// that fails takes no space.
std::pair<int64_t, int64_t> DrawnExtent(const Model& model) {
  int64_t width = kMargin;
  int64_t tallest = 0;
  bool captions = false;
  for (int n = 1; n <= kSlots; ++n) {
    const ModelSlot& slot = model.slots[static_cast<size_t>(n)];
    if (slot.path.empty() || !slot.draws) continue;
    width += slot.width + kMargin;
    tallest = std::max(tallest, slot.height);
    captions = captions || PrintsCaption(slot);
  }
  return {width, kMargin + tallest + (captions ? kCaptionHeight + kMargin : 0)};
}

// The files a save or preview leaves out, as the status names them.
std::string FailureStatus(const Model& model) {
  std::string text;
  for (int n = 1; n <= kSlots; ++n) {
    const ModelSlot& slot = model.slots[static_cast<size_t>(n)];
    if (!slot.path.empty() && !slot.draws) text += " " + slot.path;
  }
  return text.empty() ? "" : "Error - Can't load image" + text;
}

// A legend's block of ink, centred under its image in the band below the
// tallest image.
void DrawModelCaption(const Model& model, const ModelSlot& slot, int64_t left, Image& canvas) {
  int64_t tallest = 0;
  for (int n = 1; n <= kSlots; ++n) {
    const ModelSlot& other = model.slots[static_cast<size_t>(n)];
    if (!other.path.empty() && other.draws) tallest = std::max(tallest, other.height);
  }
  const int64_t width = CaptionWidth(slot.legend, slot.width);
  const int64_t x0 = left + (slot.width - width) / 2;
  const int64_t y0 = kMargin + tallest + kMargin;
  const Color ink = CaptionInk(model.background);
  for (int64_t y = y0; y < y0 + kCaptionHeight; ++y) {
    for (int64_t x = x0; x < x0 + width; ++x) {
      uint8_t* p = canvas.Row(static_cast<int>(y)) + 4 * x;
      p[0] = BlueOf(ink);
      p[1] = GreenOf(ink);
      p[2] = RedOf(ink);
    }
  }
}

// This file's own composition: every assigned slot's picture at full size
// from left to right, a margin apart, on a canvas just large enough; a file
// that fails takes no space; icon pictures are blended by their alpha, every
// other picture is copied.
Image ComposeModel(const Model& model) {
  const DropFiles& files = DropFiles::Get();
  const auto [strip_width, strip_height] = DrawnExtent(model);
  const int width = static_cast<int>(strip_width);
  const int height = static_cast<int>(strip_height);
  std::optional<Image> canvas = Image::Create(width, height, 32);
  const uint8_t bgr[3] = {static_cast<uint8_t>(model.background >> 16),
                          static_cast<uint8_t>(model.background >> 8),
                          static_cast<uint8_t>(model.background)};
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      uint8_t* p = canvas->Row(y) + 4 * x;
      p[0] = bgr[0];
      p[1] = bgr[1];
      p[2] = bgr[2];
      p[3] = 255;
    }
  }
  int64_t left = kMargin;
  for (int n = 1; n <= kSlots; ++n) {
    const ModelSlot& slot = model.slots[static_cast<size_t>(n)];
    if (slot.path.empty() || !slot.draws) continue;
    const Image& image = files.full[static_cast<size_t>(slot.file)];
    const int bpp = image.bytes_per_pixel();
    for (int y = 0; y < image.height() && kMargin + y < height; ++y) {
      for (int x = 0; x < image.width() && left + x < width; ++x) {
        const uint8_t* s = image.Row(y) + bpp * x;
        uint8_t* d = canvas->Row(static_cast<int>(kMargin + y)) + 4 * (left + x);
        const int alpha = image.blend_by_alpha() && bpp == 4 ? s[3] : 255;
        for (int c = 0; c < 3; ++c)
          d[c] = static_cast<uint8_t>((s[c] * alpha + d[c] * (255 - alpha)) / 255);
      }
    }
    if (PrintsCaption(slot)) DrawModelCaption(model, slot, left, *canvas);
    left += image.width() + kMargin;
  }
  return std::move(*canvas);
}

// What a save would draw, by the model: the rule UnsavedFlag follows.
std::string ModelLayout(const Model& model) {
  std::ostringstream out;
  const auto [width, height] = DrawnExtent(model);
  out << width << "x" << height << " " << model.background;
  int64_t left = kMargin;
  for (int n = 1; n <= kSlots; ++n) {
    const ModelSlot& slot = model.slots[static_cast<size_t>(n)];
    if (slot.path.empty() || !slot.draws) continue;
    out << "|" << left << ":" << slot.path << ":" << slot.legend;
    left += slot.width + kMargin;
  }
  return out.str();
}

// The program's own layout of its page, from the sizes it recorded and the
// slots it knows to draw, with each legend as the block caption prints it.
StripLayout PageLayout(const App& app) {
  const PageState& page = app.page;
  const StripPlan plan = StripPlanOf(page);
  std::vector<PictureExtent> extents = RecordedExtents(page, [&app](int64_t n) {
    return static_cast<bool>(app.slot_draws[static_cast<size_t>(n - 1)]);
  });
  for (size_t k = 0; k < extents.size(); ++k) {
    PictureExtent& extent = extents[k];
    extent.caption_width = CaptionWidth(plan.pictures[k].legend, extent.width);
    extent.caption_height = extent.caption_width > 0 ? kCaptionHeight : 0;
  }
  return LayOutStrip(plan, extents);
}

// `layout` written as ModelLayout writes the model's.
std::string LayoutText(const StripLayout& layout) {
  std::ostringstream out;
  out << layout.width << "x" << layout.height << " " << layout.background;
  for (const PlacedImage& placed : layout.images) {
    out << "|" << placed.image.x << ":" << placed.path << ":" << placed.legend;
  }
  return out.str();
}

std::string SlotInformationOf(const Model& model, int n, ViewHandle view) {
  const ModelSlot& slot = model.slots[static_cast<size_t>(n)];
  return "Image #" + std::to_string(n) + "(ID: " + std::to_string(view) +
         ")\r\nFile: " + slot.path + "\r\nSize: " + std::to_string(slot.width) + "x" +
         std::to_string(slot.height) + "\r\nLegend: " + slot.legend;
}

// Empty when the images hold the same pixels; else where they differ. A
// 24-bit image is compared on colour; alpha must be opaque wherever present.
std::string ComparePixels(const Image& actual, const Image& expected) {
  if (actual.width() != expected.width() || actual.height() != expected.height()) {
    return "size " + std::to_string(actual.width()) + "x" + std::to_string(actual.height()) +
           " instead of " + std::to_string(expected.width()) + "x" +
           std::to_string(expected.height());
  }
  const int abpp = actual.bytes_per_pixel();
  const int ebpp = expected.bytes_per_pixel();
  for (int y = 0; y < actual.height(); ++y) {
    const uint8_t* a = actual.Row(y);
    const uint8_t* e = expected.Row(y);
    if (abpp == ebpp && std::equal(a, a + actual.stride(), e)) continue;
    for (int x = 0; x < actual.width(); ++x) {
      const uint8_t* pa = a + abpp * x;
      const uint8_t* pe = e + ebpp * x;
      const int alpha_a = abpp == 4 ? pa[3] : 255;
      const int alpha_e = ebpp == 4 ? pe[3] : 255;
      if (pa[0] != pe[0] || pa[1] != pe[1] || pa[2] != pe[2] || alpha_a != alpha_e) {
        return "pixel (" + std::to_string(x) + ", " + std::to_string(y) + ") differs";
      }
    }
  }
  return "";
}

// ---------------------------------------------------------------------------
// One run of one sequence on a freshly started program.

class SequenceRun {
 public:
  explicit SequenceRun(fs::path dir) : dir_(std::move(dir)) {
    AppSettings settings{QUILLON_TEST_ASSET_FOLDER, kTestNotice, kTestContact};
    app_ = StartUp(desktop_, {}, settings);
    app_->end_process = [] {};
    app_->work.caption = BlockCaption;
    // Pixels are checked in the images themselves; painting the board after
    // every event would only cost time.
    app_->main_window->setUpdatesEnabled(false);
    // A name that exists, and one that is a folder, for every entry.
    for (const char* extension : {".jpg", ".png", ".bmp"}) {
      std::ofstream(dir_ / (std::string("existing") + extension)) << "old";
      fs::create_directory(dir_ / (std::string("folder") + extension));
    }
    WaitUntilIdle();
    model_.status = app_->main_window->StatusText(0);
  }
  ~SequenceRun() {
    app_.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    std::error_code error;
    fs::remove_all(dir_, error);
  }

  // Empty when every event kept the model; else the event and the fault.
  std::string Run(const std::vector<Op>& ops) {
    for (size_t i = 0; i < ops.size(); ++i) {
      std::string fault = Apply(ops[i]);
      if (fault.empty()) fault = Check();
      if (!fault.empty())
        return "event " + std::to_string(i + 1) + " (" + Describe(ops[i]) + "): " + fault;
    }
    return "";
  }

 private:
  MainWindow& window() { return *app_->main_window; }
  ViewHandle Handle(int slot, int variant) {
    if (slot >= 1) return app_->slot_views[static_cast<size_t>(slot - 1)]->handle();
    static constexpr std::array<ViewHandle, 3> kOthers = {kCornerIcon, kPreviewImage,
                                                          kFirstSlotViewHandle + kSlots};
    return kOthers[static_cast<size_t>(variant % 3)];
  }
  ModelSlot& Slot(int n) { return model_.slots[static_cast<size_t>(n)]; }

  // A save or a preview may finish after its event has returned; the next
  // event waits until Qt has nothing left to deliver and no handler runs.
  void WaitUntilIdle() {
    for (int pass = 0; pass < 1000; ++pass) {
      QCoreApplication::sendPostedEvents();
      QCoreApplication::processEvents(QEventLoop::AllEvents);
      if (!app_->in_handler && !QApplication::activeModalWidget()) break;
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }

  void Route(const ProgramEvent& event) {
    RouteEvent(*app_, event);
    WaitUntilIdle();
  }

  std::string Apply(const Op& op) {
    model_.calls.clear();
    desktop_.log.clear();
    std::string fault;
    switch (op.kind) {
      case OpKind::kDrop:
        ApplyDrop(op);
        break;
      case OpKind::kDragStart:
        Route(ControlEvent{Handle(op.slot, op.variant), ControlKind::kDragStart});
        if (op.slot >= 1) {
          model_.drag_source = op.slot;
          model_.calls.push_back("drag");
        }
        break;
      case OpKind::kPrivateDrop:
        ApplyPrivateDrop(op);
        break;
      case OpKind::kRightClick:
        desktop_.menu_choices.push_back(op.choice == 0   ? ""
                                        : op.choice == 1 ? "Informations"
                                                         : "Legend");
        desktop_.text_answers.push_back(LegendAnswer(op.variant));
        Route(ControlEvent{Handle(op.slot, op.variant), ControlKind::kRightClick});
        if (op.slot >= 1) {
          model_.context_slot = op.slot;
          model_.calls.push_back("menu");
          if (op.choice != 0) ModelSlotCommand(op.choice, op.variant);
        }
        break;
      case OpKind::kSlotMenuCommand:
        desktop_.text_answers.push_back(LegendAnswer(op.variant));
        Route(MenuCommandEvent{op.choice == 1 ? kCmdInformations : kCmdLegend});
        if (model_.context_slot >= 1) ModelSlotCommand(op.choice, op.variant);
        break;
      case OpKind::kNewPage:
        Route(op.variant % 2 ? ProgramEvent{ControlEvent{kNewButton, ControlKind::kClick}}
                             : ProgramEvent{MenuCommandEvent{kCmdNewPage}});
        for (int n = 1; n <= kSlots; ++n) {
          Slot(n).path.clear();
          Slot(n).legend.clear();
          Slot(n).draws = false;
          Slot(n).picture = -1;
        }
        model_.unsaved = 0;
        break;
      case OpKind::kColour:
        ApplyColour(op);
        break;
      case OpKind::kStayOnTop:
        Route(MenuCommandEvent{kCmdStayOnTop});
        model_.on_top = !model_.on_top;
        break;
      case OpKind::kPreviewToggle:
        Route(ControlEvent{kPreviewButton, ControlKind::kClick});
        if (!FailureStatus(model_).empty()) model_.status = FailureStatus(model_);
        if (model_.preview) {
          model_.preview.reset();
        } else {
          model_.preview = ComposeModel(model_);
        }
        break;
      case OpKind::kPreviewClose:
        Route(op.variant % 2 ? ProgramEvent{ControlEvent{kPreviewCloseButton, ControlKind::kClick}}
                             : ProgramEvent{CloseRequestEvent{kPreviewWindowNumber}});
        model_.preview.reset();
        break;
      case OpKind::kSave:
        fault = ApplySave(op);
        break;
      case OpKind::kMainSize:
        window().resize(op.width, op.height);
        Route(SizeEvent{kMainWindowNumber});
        break;
      case OpKind::kPreviewSize:
        if (app_->preview) app_->preview->resize(op.width, op.height);
        Route(SizeEvent{kPreviewWindowNumber});
        if (app_->preview) {
          PreviewWindow& preview = *app_->preview;
          const QRect expected(5, 35, std::max(0, preview.width() - 10),
                               std::max(0, preview.height() - 40));
          if (preview.scroll()->geometry() != expected) fault = "preview scroll area not fitted";
        }
        break;
    }
    // Answers the program did not ask for must not carry over.
    desktop_.colors.clear();
    desktop_.save_answers.clear();
    desktop_.yes_no_answers.clear();
    desktop_.text_answers.clear();
    desktop_.menu_choices.clear();
    return fault;
  }

  void ApplyDrop(const Op& op) {
    const std::string text = DropText(op);
    Route(DropEvent{Handle(op.slot, op.variant), DropKind::kFiles, text});
    if (op.slot < 1) return;
    const int good = static_cast<int>(DropFiles::Get().good.size());
    if (op.choice != good + kDropSeveral) {
      const std::string before = ModelLayout(model_);
      ModelLoad(op.slot, text, op.choice < good ? op.choice : -1);
      if (ModelLayout(model_) != before) model_.unsaved = 1;
      return;
    }
    // Two files at once fill the slot and the next one; past slot 25 the
    // second is left out.
    const std::string before = ModelLayout(model_);
    ModelLoad(op.slot, DropFiles::Get().good[0], 0);
    if (op.slot < kSlots) {
      ModelLoad(op.slot + 1, DropFiles::Get().good[1], 1);
    } else {
      model_.status = "Error - 1 image left out: no slot after slot 25";
    }
    if (ModelLayout(model_) != before) model_.unsaved = 1;
  }

  // One file into one slot as a load does it; `file` is the index of a good
  // file, or -1 for one that fails.
  void ModelLoad(int n, const std::string& text, int file) {
    ModelSlot& slot = Slot(n);
    slot.path = text;
    if (file < 0) {
      // A slot that shows no picture says why the file did not load; one
      // that still shows its picture keeps that picture's tooltip.
      std::string reason;
      LoadImageFile(text, nullptr, &reason);
      if (!slot.draws) slot.tooltip = text + "\n" + reason;
      slot.draws = false;
      model_.status = "Error - Can't load image " + text;
      return;
    }
    const Image& image = DropFiles::Get().full[static_cast<size_t>(file)];
    slot.width = image.width();
    slot.height = image.height();
    slot.file = file;
    slot.draws = true;
    slot.picture = file;
    slot.tooltip = text;
    model_.status = "Image: " + text + " Loaded";
    model_.unsaved = 1;
  }

  void ApplyPrivateDrop(const Op& op) {
    Route(DropEvent{Handle(op.slot, op.variant), DropKind::kInternalDrag, ""});
    const int source = model_.drag_source;
    const int target = op.slot;
    // A drop with no drag of a slot behind it, and a drag that ends where
    // it began, move nothing.
    if (target < 1 || source < 1 || source == target) return;
    const std::string before = ModelLayout(model_);
    ModelSlot& from = Slot(source);
    ModelSlot& to = Slot(target);
    to.path = from.path;
    to.legend = from.legend;
    to.width = from.width;
    to.height = from.height;
    to.file = from.file;
    to.draws = from.draws;
    to.picture = from.picture;
    from.path.clear();
    from.legend.clear();
    from.width = from.height = 0;
    from.draws = false;
    from.picture = -1;
    if (ModelLayout(model_) != before) model_.unsaved = 1;
  }

  void ModelSlotCommand(int choice, int answer) {
    const int n = model_.context_slot;
    ModelSlot& slot = Slot(n);
    if (choice == 1) {
      model_.calls.push_back(
          "message Informations|" +
          SlotInformationOf(model_, n, app_->slot_views[static_cast<size_t>(n - 1)]->handle()));
      return;
    }
    model_.calls.push_back("text Text to print|Write Text to print below for this image|" +
                           slot.legend);
    const std::string text = LegendAnswer(answer);
    const std::string before = ModelLayout(model_);
    if (!text.empty()) slot.legend = text;
    if (ModelLayout(model_) != before) model_.unsaved = 1;
  }

  void ApplyColour(const Op& op) {
    const Color chosen = op.choice == 1 ? model_.background : op.color;
    if (op.choice != 0) desktop_.colors.push_back(chosen);
    Route(op.variant % 2 ? ProgramEvent{ControlEvent{kBackgroundButton, ControlKind::kClick}}
                         : ProgramEvent{MenuCommandEvent{kCmdColorBackground}});
    model_.calls.push_back("color");
    if (op.choice == 0) return;
    if (chosen != model_.background) model_.unsaved = 1;
    model_.background = chosen;
  }

  std::string ApplySave(const Op& op) {
    static constexpr std::array<const char*, 3> kExtensions = {".jpg", ".png", ".bmp"};
    static constexpr std::array<ImageFormat, 3> kFormats = {ImageFormat::Jpeg, ImageFormat::Png,
                                                            ImageFormat::Bmp};
    const int entry = op.width;
    window().show_check()->setChecked(op.height != 0);
    std::string typed;
    if (op.choice == kNewName) {
      typed = (dir_ / fs::path((new_names_ % 2 ? "Été " : "strip ") + std::to_string(new_names_)))
                  .string();
      ++new_names_;
    } else if (op.choice == kExistingYes || op.choice == kExistingNo) {
      typed = (dir_ / "existing").string();
    } else if (op.choice == kFolderYes || op.choice == kFolderNo) {
      typed = (dir_ / "folder").string();
    }
    if (op.choice != kCancel) desktop_.save_answers.push_back(SaveDialogAnswer{typed, entry});
    desktop_.yes_no_answers.push_back(op.choice == kExistingYes || op.choice == kFolderYes);
    const std::string path = typed + kExtensions[static_cast<size_t>(entry)];
    const bool existed = op.choice != kCancel && fs::exists(path);
    const std::array<ProgramEvent, 3> kTriggers = {
        MenuCommandEvent{kCmdSavePage}, ControlEvent{kSaveButton, ControlKind::kClick},
        ControlEvent{kPreviewSaveButton, ControlKind::kClick}};
    Route(kTriggers[static_cast<size_t>(op.variant % 3)]);

    model_.calls.push_back("save");
    if (op.choice == kCancel) return "";
    if (existed) {
      model_.calls.push_back(
          "yesno Attention|A file with this name exist in this folder. Overwrite?");
      if (op.choice == kExistingNo || op.choice == kFolderNo) return "";
    }
    if (fs::is_directory(path)) {
      // Writing over a folder fails, and the program says so.
      model_.status = "Can't create image file (" + path + ")";
      return "";
    }
    model_.unsaved = 0;
    // The strip is written without the files that fail, and the status
    // names them instead of the success.
    const std::string failures = FailureStatus(model_);
    if (!failures.empty()) model_.status = failures;
    if (op.height != 0) {
      if (failures.empty()) model_.status = "File created: " + path;
      model_.calls.push_back("open " + path);
    }
    return CheckWrittenStrip(path, kFormats[static_cast<size_t>(entry)]);
  }

  // PNG and BMP must decode to exactly the model's strip; JPEG, being
  // lossy, must be the very bytes that the writer makes of it.
  std::string CheckWrittenStrip(const std::string& path, ImageFormat format) {
    const Image expected = ComposeModel(model_);
    if (format == ImageFormat::Jpeg) {
      const fs::path reference = dir_ / "reference.jpg";
      if (!SaveImageFile(expected, reference.string(), format)) return "reference not written";
      if (ReadBytes(path) != ReadBytes(reference))
        return "written JPEG differs from the model's strip";
      return "";
    }
    std::optional<LoadedImage> written = LoadImageFile(path);
    if (!written) return "written strip does not load";
    const std::string difference = ComparePixels(*written, expected);
    return difference.empty() ? "" : "written strip: " + difference;
  }

  std::string Check() {
    PageState& page = app_->page;
    if (desktop_.log != model_.calls) {
      std::string calls;
      for (const std::string& call : desktop_.log) calls += "[" + call.substr(0, 120) + "] ";
      return "desktop calls " + calls;
    }
    const StripLayout layout = PageLayout(*app_);
    if (LayoutText(layout) != ModelLayout(model_)) return "layout " + LayoutText(layout);
    if (page.unsaved_flag != model_.unsaved)
      return "UnsavedFlag " + std::to_string(page.unsaved_flag);
    if (page.background_color != model_.background) return "background colour";
    if (window().color_swatch()->palette().color(QPalette::Window) !=
        QColor(model_.background & 0xFF, (model_.background >> 8) & 0xFF,
               (model_.background >> 16) & 0xFF)) {
      return "swatch colour";
    }
    if (window().menu_action(kCmdStayOnTop)->isChecked() != model_.on_top) return "Stay on Top";
    if (window().StatusText(0) != model_.status) return "status \"" + window().StatusText(0) + "\"";
    if (FindSlotByView(page, page.drag_source) != model_.drag_source) return "drag source";
    if (page.context_slot != model_.context_slot) return "context slot";
    int64_t drawn_width = 0;
    for (int n = 1; n <= kSlots; ++n) {
      std::string fault = CheckSlot(n);
      if (!fault.empty()) return "slot " + std::to_string(n) + ": " + fault;
      const SlotRecord& record = page.Slot(n);
      if (!record.path.empty() && Slot(n).draws) {
        drawn_width += record.width + kMargin;
        if (kMargin + record.height > layout.height) return "a slot taller than the strip";
      }
    }
    if (kMargin + drawn_width > layout.width) return "slots wider than the strip";
    if (static_cast<bool>(app_->preview) != model_.preview.has_value()) return "preview open state";
    if (model_.preview) {
      const Image* shown = app_->preview->image()->image();
      if (!shown) return "preview shows nothing";
      const std::string difference = ComparePixels(*shown, *model_.preview);
      if (!difference.empty()) return "preview: " + difference;
    }
    return "";
  }

  std::string CheckSlot(int n) {
    const ModelSlot& slot = Slot(n);
    const SlotRecord& record = app_->page.Slot(n);
    if (record.path != slot.path) return "path \"" + record.path + "\"";
    if (record.legend != slot.legend) return "legend \"" + record.legend.substr(0, 80) + "\"";
    if (record.width != slot.width || record.height != slot.height) return "size in the record";
    ImageView& view = *app_->slot_views[static_cast<size_t>(n - 1)];
    if (view.toolTip().toStdString() != slot.tooltip) return "tooltip";
    if (view.pos() !=
        QPoint(static_cast<int>(kMargin) + (kTile + static_cast<int>(kMargin)) * (n - 1),
               static_cast<int>(kMargin))) {
      return "view moved";
    }
    if (slot.picture < 0) {
      if (view.image() != &*app_->page.blank_tile || view.owns_image()) return "not the blank tile";
      if (view.size() != QSize(kTile, kTile)) return "blank view size";
      return "";
    }
    const Image& thumbnail = DropFiles::Get().thumbnails[static_cast<size_t>(slot.picture)];
    if (!view.image() || !view.owns_image()) return "no thumbnail";
    if (view.size() != QSize(thumbnail.width(), thumbnail.height())) return "view size";
    const std::string difference = ComparePixels(*view.image(), thumbnail);
    return difference.empty() ? "" : "thumbnail: " + difference;
  }

  fs::path dir_;
  FakeDesktop desktop_;
  std::unique_ptr<App> app_;
  Model model_;
  int new_names_ = 0;
};

// Saving syncs every file it writes; in a memory-backed folder that costs
// nothing, so sequences stay quick. Each run gets a fresh folder there, and
// the whole folder goes when the test program ends.
class RunFolders {
 public:
  RunFolders() {
    std::string pattern = "/dev/shm/quillon-sequences-XXXXXX";
    std::error_code error;
    if (fs::is_directory("/dev/shm", error) && mkdtemp(pattern.data())) {
      base_ = pattern;
      owned_ = true;
    } else {
      base_ = MakeTempDir();
    }
  }
  ~RunFolders() {
    std::error_code error;
    if (owned_) fs::remove_all(base_, error);
  }
  fs::path Next() {
    const fs::path dir = base_ / std::to_string(runs_++);
    fs::create_directories(dir);
    return dir;
  }

 private:
  fs::path base_;
  bool owned_ = false;
  int runs_ = 0;
};

std::string RunSequence(const std::vector<Op>& ops) {
  static RunFolders folders;
  SequenceRun run(folders.Next());
  return run.Run(ops);
}

// Leaves events out one at a time, keeping each removal after which the
// sequence still fails, until no single event can go.
std::vector<Op> Shorten(std::vector<Op> ops, std::string& fault) {
  bool removed = true;
  while (removed) {
    removed = false;
    for (size_t i = ops.size(); i-- > 0;) {
      std::vector<Op> shorter = ops;
      shorter.erase(shorter.begin() + static_cast<std::ptrdiff_t>(i));
      std::string shorter_fault = RunSequence(shorter);
      if (shorter_fault.empty()) continue;
      ops = std::move(shorter);
      fault = std::move(shorter_fault);
      removed = true;
    }
  }
  return ops;
}

// Each sequence starts its own program; the fixture only brings Qt up.
using RandomSequencesTest = AppTest;

TEST_F(RandomSequencesTest, ProgramKeepsTheModelAfterEveryEvent) {
  ASSERT_FALSE(DropFiles::Get().good.empty());
  const int events = EnvInt("QUILLON_RANDOM_EVENTS", kDefaultEvents);
  std::vector<uint32_t> seeds;
  if (const char* seed = std::getenv("QUILLON_RANDOM_SEED"); seed && *seed) {
    seeds.push_back(static_cast<uint32_t>(std::strtoul(seed, nullptr, 10)));
  } else {
    const int count = EnvInt("QUILLON_RANDOM_SEQUENCES", kDefaultSequences);
    for (int i = 0; i < count; ++i) seeds.push_back(static_cast<uint32_t>(i + 1));
  }
  for (uint32_t seed : seeds) {
    const std::vector<Op> ops = RandomSequence(seed, events);
    std::string fault = RunSequence(ops);
    if (fault.empty()) continue;
    const std::vector<Op> shortest = Shorten(ops, fault);
    std::string listing;
    for (const Op& op : shortest) listing += "\n  " + Describe(op);
    ADD_FAILURE() << "seed " << seed << " (QUILLON_RANDOM_SEED=" << seed << "): " << fault
                  << "\nshortest failing sequence (" << shortest.size() << " events):" << listing;
    return;  // one shortened failure is enough to read
  }
}

}  // namespace
}  // namespace quillon::testing
