// libjpeg's error handling for our reader and writer: errors jump back to
// the setjmp of the C-style function that drives the library, and messages
// are dropped (a warning, such as a file cut short, never stops the work).
#ifndef QUILLON_IMAGEFILES_JPEG_ERRORS_H_
#define QUILLON_IMAGEFILES_JPEG_ERRORS_H_

// clang-format off
#include <csetjmp>
#include <cstddef>
#include <cstdio>
#include <jpeglib.h>
// clang-format on

namespace quillon {

// Lives in the plain struct beside the codec's own, since it must survive
// the longjmp; no C++ object may be alive between setjmp and the jump.
struct JpegErrorManager {
  jpeg_error_mgr base;  // first, so that the library's pointer is ours
  std::jmp_buf jump;
};

[[noreturn]] inline void JumpOnJpegError(j_common_ptr cinfo) {
  std::longjmp(reinterpret_cast<JpegErrorManager*>(cinfo->err)->jump, 1);
}
inline void IgnoreJpegMessage(j_common_ptr, int) {}
inline void IgnoreJpegOutput(j_common_ptr) {}

// What goes into the codec struct's `err` field.
inline jpeg_error_mgr* UseJumpingErrors(JpegErrorManager& manager) {
  jpeg_error_mgr* base = jpeg_std_error(&manager.base);
  base->error_exit = JumpOnJpegError;
  base->emit_message = IgnoreJpegMessage;
  base->output_message = IgnoreJpegOutput;
  return base;
}

}  // namespace quillon

#endif  // QUILLON_IMAGEFILES_JPEG_ERRORS_H_
