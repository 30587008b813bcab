// Where tests find their fixtures and the third-party conformance suites.
#ifndef QUILLON_TESTS_SUPPORT_TEST_PATHS_H_
#define QUILLON_TESTS_SUPPORT_TEST_PATHS_H_

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace quillon::testing {

// tests/fixtures in the source tree.
std::filesystem::path FixtureDir();
// The committed fixture `name` (relative to FixtureDir()).
std::string Fixture(const std::string& name);
// ../shared/testimages/<suite>, or nothing when the folder is absent.
std::optional<std::filesystem::path> TestImagesDir(const std::string& suite);
// The bytes of a file; empty when it cannot be read.
std::vector<uint8_t> ReadBytes(const std::filesystem::path& path);
// A fresh, empty folder for one test, removed when the process ends.
std::filesystem::path MakeTempDir();

}  // namespace quillon::testing

#endif  // QUILLON_TESTS_SUPPORT_TEST_PATHS_H_
