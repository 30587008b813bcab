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
#include <jerror.h>
// clang-format on

#include <string>

#include "image/memory_shortage.h"
#include "imagefiles/read_warnings.h"

namespace quillon {

// Lives in the plain struct beside the codec's own, since it must survive
// the longjmp; no C++ object may be alive between setjmp and the jump.
struct JpegErrorManager {
  jpeg_error_mgr base;  // first, so that the library's pointer is ours
  std::jmp_buf jump;
  // The file being decoded, named with the first warning (a decoder may
  // give hundreds for one damaged file); null for the writer.
  const std::string* path;
  bool warned;
  bool ran_out;                   // the data ended before the decoder was done
  char message[JMSG_LENGTH_MAX];  // the library's words for the error, if any
};

[[noreturn]] inline void JumpOnJpegError(j_common_ptr cinfo) {
  if (cinfo->err->msg_code == JERR_OUT_OF_MEMORY) NoteMemoryShortage();
  auto* manager = reinterpret_cast<JpegErrorManager*>(cinfo->err);
  (*cinfo->err->format_message)(cinfo, manager->message);
  std::longjmp(manager->jump, 1);
}
inline void IgnoreJpegMessage(j_common_ptr, int) {}

// Level -1 is a warning: the data is damaged or ends early, and the
// decoder goes on (a file cut short shows grey below the cut).
inline void PassOnJpegWarning(j_common_ptr cinfo, int level) {
  auto* manager = reinterpret_cast<JpegErrorManager*>(cinfo->err);
  if (level == -1 && cinfo->err->msg_code == JWRN_JPEG_EOF) manager->ran_out = true;
  if (level != -1 || manager->warned) return;
  manager->warned = true;
  char text[JMSG_LENGTH_MAX];
  (*cinfo->err->format_message)(cinfo, text);
  ReportReadWarning(manager->path, text);
}
inline void IgnoreJpegOutput(j_common_ptr) {}

// What goes into the codec struct's `err` field.
inline jpeg_error_mgr* UseJumpingErrors(JpegErrorManager& manager) {
  jpeg_error_mgr* base = jpeg_std_error(&manager.base);
  base->error_exit = JumpOnJpegError;
  base->emit_message = IgnoreJpegMessage;
  base->output_message = IgnoreJpegOutput;
  return base;
}

// The same for a decoder, whose first warning goes to the read warnings
// under `path` (null: data without a file).
inline jpeg_error_mgr* UseJumpingErrors(JpegErrorManager& manager, const std::string* path) {
  jpeg_error_mgr* base = UseJumpingErrors(manager);
  manager.path = path;
  manager.warned = false;
  manager.ran_out = false;
  manager.message[0] = '\0';
  base->emit_message = PassOnJpegWarning;
  return base;
}

}  // namespace quillon

#endif  // QUILLON_IMAGEFILES_JPEG_ERRORS_H_
