/*
 * Binds the libjxl calls at run time: the soname is built from the version of the headers compiled
 * against, and one shared loader opens it and fills the call table, or keeps the error text for
 * the caller.
 */
#include "imagefiles/jxl_library.h"

#include <jxl/version.h>

#include <string>

#include "imagefiles/shared_library.h"

namespace quillon {
namespace {

// Two steps are needed because # does not expand its argument: with a minor version of 11, the
// outer macro expands the name first and gives "11", not "JPEGXL_MINOR_VERSION".
#define QUILLON_JXL_TEXT(x) #x
#define QUILLON_JXL_VERSION_TEXT(x) QUILLON_JXL_TEXT(x)

// The soname of the libjxl whose calls the headers describe: before 1.0,
// each minor release is its own soname.
#if JPEGXL_MAJOR_VERSION == 0
constexpr char kJxlLibrary[] = "libjxl.so.0." QUILLON_JXL_VERSION_TEXT(JPEGXL_MINOR_VERSION);
#else
constexpr char kJxlLibrary[] = "libjxl.so." QUILLON_JXL_VERSION_TEXT(JPEGXL_MAJOR_VERSION);
#endif

bool FindCalls(void* library, JxlCalls& c) {
  // The chain stops at the first name not found, so a true result means the whole table was looked
  // up.
  return FindCall(library, "JxlDecoderCreate", c.decoder_create) &&
         FindCall(library, "JxlDecoderDestroy", c.decoder_destroy) &&
         FindCall(library, "JxlDecoderSubscribeEvents", c.decoder_subscribe_events) &&
         FindCall(library, "JxlDecoderSetInput", c.decoder_set_input) &&
         FindCall(library, "JxlDecoderCloseInput", c.decoder_close_input) &&
         FindCall(library, "JxlDecoderProcessInput", c.decoder_process_input) &&
         FindCall(library, "JxlDecoderGetBasicInfo", c.decoder_get_basic_info) &&
         FindCall(library, "JxlDecoderSetPreferredColorProfile",
                  c.decoder_set_preferred_color_profile) &&
         FindCall(library, "JxlDecoderGetICCProfileSize", c.decoder_get_icc_profile_size) &&
         FindCall(library, "JxlDecoderGetColorAsICCProfile", c.decoder_get_color_as_icc_profile) &&
         FindCall(library, "JxlDecoderImageOutBufferSize", c.decoder_image_out_buffer_size) &&
         FindCall(library, "JxlDecoderSetImageOutBuffer", c.decoder_set_image_out_buffer);
}

LazyLibrary<JxlCalls>& JxlLibrary() {
  // Built on first use, once even with several threads; both functions below must share it, so
  // that the error read belongs to the load that failed.
  static LazyLibrary<JxlCalls> library(kJxlLibrary, FindCalls);
  return library;
}

}  // namespace

const JxlCalls* LoadJxl() { return JxlLibrary().Load(); }

std::string LoadJxlError() { return JxlLibrary().Error(); }

}  // namespace quillon
