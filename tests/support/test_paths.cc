/*
 * Resolves fixture and suite folders from paths compiled in as macros, reads whole files, and
 * makes temporary folders whose paths collect in one static list that deletes them at exit.
 */
#include "tests/support/test_paths.h"

#include <stdlib.h>

#include <fstream>
#include <iterator>

namespace quillon::testing {
namespace {

struct TempDirs {
  std::vector<std::filesystem::path> dirs;
  ~TempDirs() {
    // The error_code overload keeps a failed removal from throwing out of a destructor, which
    // would terminate the process.
    std::error_code ec;
    for (const auto& d : dirs) std::filesystem::remove_all(d, ec);
  }
};

// Built on first use and destroyed at normal exit; a forked child that leaves through _exit
// deletes nothing.
TempDirs& AllTempDirs() {
  static TempDirs dirs;
  return dirs;
}

}  // namespace

std::filesystem::path FixtureDir() { return QUILLON_FIXTURE_DIR; }

std::string Fixture(const std::string& name) { return (FixtureDir() / name).string(); }

std::optional<std::filesystem::path> TestImagesDir(const std::string& suite) {
  std::filesystem::path dir = std::filesystem::path(QUILLON_TESTIMAGES_DIR) / suite;
  std::error_code ec;
  if (!std::filesystem::is_directory(dir, ec)) return std::nullopt;
  return dir;
}

std::vector<uint8_t> ReadBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

std::filesystem::path MakeTempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "quillon-test-XXXXXX").string();
  // mkdtemp overwrites the X's in place, so it needs a writable buffer.
  char* made = mkdtemp(pattern.data());
  std::filesystem::path dir = made ? made : std::filesystem::temp_directory_path();
  AllTempDirs().dirs.push_back(dir);
  return dir;
}

}  // namespace quillon::testing
