// libjxl, opened the first time a JPEG XL file is read (shared_library.h
// says why it is not linked).
#ifndef QUILLON_IMAGEFILES_JXL_LIBRARY_H_
#define QUILLON_IMAGEFILES_JXL_LIBRARY_H_

#include <jxl/decode.h>

#include <string>

namespace quillon {

// The libjxl calls that the JPEG XL reader makes.
struct JxlCalls {
  decltype(&JxlDecoderCreate) decoder_create;
  decltype(&JxlDecoderDestroy) decoder_destroy;
  decltype(&JxlDecoderSubscribeEvents) decoder_subscribe_events;
  decltype(&JxlDecoderSetInput) decoder_set_input;
  decltype(&JxlDecoderCloseInput) decoder_close_input;
  decltype(&JxlDecoderProcessInput) decoder_process_input;
  decltype(&JxlDecoderGetBasicInfo) decoder_get_basic_info;
  decltype(&JxlDecoderSetPreferredColorProfile) decoder_set_preferred_color_profile;
  decltype(&JxlDecoderGetICCProfileSize) decoder_get_icc_profile_size;
  decltype(&JxlDecoderGetColorAsICCProfile) decoder_get_color_as_icc_profile;
  decltype(&JxlDecoderImageOutBufferSize) decoder_image_out_buffer_size;
  decltype(&JxlDecoderSetImageOutBuffer) decoder_set_image_out_buffer;
};

// The library's calls, opened at the first call and kept to the end of the
// process; null when it cannot be opened (tried again at the next call), and
// then `LoadJxlError` says why. Safe to call from several threads.
const JxlCalls* LoadJxl();
std::string LoadJxlError();

}  // namespace quillon

#endif  // QUILLON_IMAGEFILES_JXL_LIBRARY_H_
