// FreeType, loaded the first time a legend is to be printed. quillon-strip
// links no font library: a strip without legends starts in less memory
// (it must still run under an address-space limit of 10 MB, where FreeType
// and the libraries it pulls in would not even map).
#ifndef QUILLON_CLI_FREETYPE_LIBRARY_H_
#define QUILLON_CLI_FREETYPE_LIBRARY_H_

#include <ft2build.h>
#include FT_FREETYPE_H

namespace quillon {

// The FreeType calls that captions make.
struct FreeTypeCalls {
  decltype(&FT_Init_FreeType) init_freetype;
  decltype(&FT_Done_FreeType) done_freetype;
  decltype(&FT_New_Face) new_face;
  decltype(&FT_Done_Face) done_face;
  decltype(&FT_Set_Pixel_Sizes) set_pixel_sizes;
  decltype(&FT_Get_Char_Index) get_char_index;
  decltype(&FT_Load_Glyph) load_glyph;
  decltype(&FT_Get_Kerning) get_kerning;
};

// The library's calls, loaded once and kept to the end; null when the
// library cannot be loaded. Safe to call from several threads.
const FreeTypeCalls* LoadFreeType();

}  // namespace quillon

#endif  // QUILLON_CLI_FREETYPE_LIBRARY_H_
