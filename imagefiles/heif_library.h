// libheif, opened the first time a HEIF or AVIF file is read
// (shared_library.h says why it is not linked).
#ifndef QUILLON_IMAGEFILES_HEIF_LIBRARY_H_
#define QUILLON_IMAGEFILES_HEIF_LIBRARY_H_

#include <libheif/heif.h>

#include <string>

namespace quillon {

// The libheif calls that the HEIF reader makes.
struct HeifCalls {
  decltype(&heif_context_alloc) context_alloc;
  decltype(&heif_context_free) context_free;
  decltype(&heif_context_read_from_memory_without_copy) context_read_from_memory_without_copy;
  decltype(&heif_context_get_primary_image_handle) context_get_primary_image_handle;
  decltype(&heif_image_handle_release) image_handle_release;
  decltype(&heif_image_handle_get_width) image_handle_get_width;
  decltype(&heif_image_handle_get_height) image_handle_get_height;
  decltype(&heif_image_handle_has_alpha_channel) image_handle_has_alpha_channel;
  decltype(&heif_image_handle_get_luma_bits_per_pixel) image_handle_get_luma_bits_per_pixel;
  decltype(&heif_image_handle_get_raw_color_profile_size) image_handle_get_raw_color_profile_size;
  decltype(&heif_image_handle_get_raw_color_profile) image_handle_get_raw_color_profile;
  decltype(&heif_image_handle_get_nclx_color_profile) image_handle_get_nclx_color_profile;
  decltype(&heif_nclx_color_profile_free) nclx_color_profile_free;
  decltype(&heif_image_handle_get_number_of_thumbnails) image_handle_get_number_of_thumbnails;
  decltype(&heif_image_handle_get_list_of_thumbnail_IDs) image_handle_get_list_of_thumbnail_IDs;
  decltype(&heif_image_handle_get_thumbnail) image_handle_get_thumbnail;
  decltype(&heif_decode_image) decode_image;
  decltype(&heif_image_release) image_release;
  decltype(&heif_image_get_width) image_get_width;
  decltype(&heif_image_get_height) image_get_height;
  decltype(&heif_image_get_plane_readonly) image_get_plane_readonly;
  decltype(&heif_image_get_bits_per_pixel_range) image_get_bits_per_pixel_range;
};

// The library's calls, opened at the first call and kept to the end of the
// process; null when it cannot be opened (tried again at the next call), and
// then `LoadHeifError` says why. Safe to call from several threads.
const HeifCalls* LoadHeif();
std::string LoadHeifError();

}  // namespace quillon

#endif  // QUILLON_IMAGEFILES_HEIF_LIBRARY_H_
