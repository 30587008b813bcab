/*
 * Gives callers a table of libheif functions looked up by name at run time, so the program reaches
 * them through pointers instead of linking to them. One shared LazyLibrary object pairs the
 * library's name with the lookup function, and both public functions go through it. A caller takes
 * the table from LoadHeif and asks LoadHeifError for the reason when there is none.
 */
#include "imagefiles/heif_library.h"

#include <string>

#include "imagefiles/shared_library.h"

namespace quillon {
namespace {

// The soname of libheif 1, whose calls the headers describe.
constexpr char kHeifLibrary[] = "libheif.so.1";

// The table counts as found only when every lookup succeeds. A call added to HeifCalls needs its
// own line here, or its pointer is never looked up.
bool FindCalls(void* library, HeifCalls& c) {
  // The chain stops at the first lookup that fails, so the fields after it are not filled in and a
  // false result means the table must not be used.
  return FindCall(library, "heif_context_alloc", c.context_alloc) &&
         FindCall(library, "heif_context_free", c.context_free) &&
         FindCall(library, "heif_context_read_from_memory_without_copy",
                  c.context_read_from_memory_without_copy) &&
         FindCall(library, "heif_context_get_primary_image_handle",
                  c.context_get_primary_image_handle) &&
         FindCall(library, "heif_image_handle_release", c.image_handle_release) &&
         FindCall(library, "heif_image_handle_get_width", c.image_handle_get_width) &&
         FindCall(library, "heif_image_handle_get_height", c.image_handle_get_height) &&
         FindCall(library, "heif_image_handle_has_alpha_channel",
                  c.image_handle_has_alpha_channel) &&
         FindCall(library, "heif_image_handle_get_luma_bits_per_pixel",
                  c.image_handle_get_luma_bits_per_pixel) &&
         FindCall(library, "heif_image_handle_get_raw_color_profile_size",
                  c.image_handle_get_raw_color_profile_size) &&
         FindCall(library, "heif_image_handle_get_raw_color_profile",
                  c.image_handle_get_raw_color_profile) &&
         FindCall(library, "heif_image_handle_get_nclx_color_profile",
                  c.image_handle_get_nclx_color_profile) &&
         FindCall(library, "heif_nclx_color_profile_free", c.nclx_color_profile_free) &&
         FindCall(library, "heif_image_handle_get_number_of_thumbnails",
                  c.image_handle_get_number_of_thumbnails) &&
         FindCall(library, "heif_image_handle_get_list_of_thumbnail_IDs",
                  c.image_handle_get_list_of_thumbnail_IDs) &&
         FindCall(library, "heif_image_handle_get_thumbnail", c.image_handle_get_thumbnail) &&
         FindCall(library, "heif_decode_image", c.decode_image) &&
         FindCall(library, "heif_image_release", c.image_release) &&
         FindCall(library, "heif_image_get_width", c.image_get_width) &&
         FindCall(library, "heif_image_get_height", c.image_get_height) &&
         FindCall(library, "heif_image_get_plane_readonly", c.image_get_plane_readonly) &&
         FindCall(library, "heif_image_get_bits_per_pixel_range", c.image_get_bits_per_pixel_range);
}

LazyLibrary<HeifCalls>& HeifLibrary() {
  // A function-local static is built on the first call, and the language makes that safe when
  // several threads arrive at once.
  static LazyLibrary<HeifCalls> library(kHeifLibrary, FindCalls);
  return library;
}

}  // namespace

const HeifCalls* LoadHeif() { return HeifLibrary().Load(); }

// Asks the same object that LoadHeif uses, so the text concerns that library and not a separate
// attempt.
std::string LoadHeifError() { return HeifLibrary().Error(); }

}  // namespace quillon
