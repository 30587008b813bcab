// The real program, started with the fake desktop on Qt's offscreen
// platform, plus helpers to make image files and to raise events.
#ifndef QUILLON_TESTS_APP_APP_FIXTURE_H_
#define QUILLON_TESTS_APP_APP_FIXTURE_H_

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/app_state.h"
#include "app/route_event.h"
#include "image/fill.h"
#include "page/strip_layout.h"
#include "tests/app/fake_desktop.h"

namespace quillon::testing {

inline constexpr char kTestNotice[] = "Made by the test - https://example.org";
inline constexpr char kTestContact[] = "Contact: test@example.org";

class AppTest : public ::testing::Test {
 protected:
  void TearDown() override;

  // Starts the program with `arguments` and the built-in assets unless
  // `asset_folder` says otherwise.
  void Start(const std::vector<std::string>& arguments = {}, std::string asset_folder = "");
  App& app() { return *app_; }
  MainWindow& window() { return *app_->main_window; }
  void Route(const ProgramEvent& event) { RouteEvent(*app_, event); }
  std::string Status() { return window().StatusText(0); }
  // Writes a `width` x `height` PNG of one colour into the test's folder.
  std::string MakePng(const std::string& name, int width, int height, Color color = 0x336699);
  // Drops one file on slot `slot`'s view.
  void DropOnSlot(int slot, const std::string& text);
  ImageView& SlotView(int slot) { return *app_->slot_views[slot - 1]; }
  // Where a save of the page would put its images now: each slot's file is
  // decoded again, and one that fails takes no space. Legends are left out,
  // since their size depends on the font.
  StripLayout StripNow();
  // Lets Qt delete windows whose deletion was put off.
  static void FlushDeletes();

  FakeDesktop desktop_;
  std::unique_ptr<App> app_;
  int end_calls_ = 0;
  std::filesystem::path dir_;
};

}  // namespace quillon::testing

#endif  // QUILLON_TESTS_APP_APP_FIXTURE_H_
