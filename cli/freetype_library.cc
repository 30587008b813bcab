/*
 * Opens FreeType at run time and collects its functions in a table of pointers. LoadFreeType hands
 * out that one table, which is complete or not available at all.
 */
#include "cli/freetype_library.h"

#include <dlfcn.h>

#include <optional>

namespace quillon {
namespace {

// The soname of the FreeType 2 that the headers describe.
constexpr char kFreeTypeLibrary[] = "libfreetype.so.6";

// The type of the target pointer chooses the cast, so each symbol is called with the signature its
// header declares.
template <typename Function>
bool Find(void* library, const char* name, Function& function) {
  function = reinterpret_cast<Function>(dlsym(library, name));
  return function != nullptr;
}

std::optional<FreeTypeCalls> OpenFreeType() {
  // Never closed: the calls stay valid for the rest of the process.
  void* library = dlopen(kFreeTypeLibrary, RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) return std::nullopt;
  FreeTypeCalls calls{};
  const bool found = Find(library, "FT_Init_FreeType", calls.init_freetype) &&
                     Find(library, "FT_Done_FreeType", calls.done_freetype) &&
                     Find(library, "FT_New_Face", calls.new_face) &&
                     Find(library, "FT_Done_Face", calls.done_face) &&
                     Find(library, "FT_Set_Pixel_Sizes", calls.set_pixel_sizes) &&
                     Find(library, "FT_Get_Char_Index", calls.get_char_index) &&
                     Find(library, "FT_Load_Glyph", calls.load_glyph) &&
                     Find(library, "FT_Get_Kerning", calls.get_kerning);
  if (!found) return std::nullopt;
  return calls;
}

}  // namespace

const FreeTypeCalls* LoadFreeType() {
  // Initialised once even when threads race here. A failure is kept too, so later calls return
  // null without trying again.
  static const std::optional<FreeTypeCalls> calls = OpenFreeType();
  return calls ? &*calls : nullptr;
}

}  // namespace quillon
