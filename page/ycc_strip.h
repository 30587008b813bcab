// A JPEG strip made of JPEG files goes to the encoder in the files' own
// stored planes (imagefiles/ycc_rows.h), when every image can: a JPEG
// read by rows whose chroma is stored at half width and half height, placed
// at an even column and row with an even width and height, so that each
// chroma sample of the strip comes from one file or from the background.
// Upsampling the chroma and converting to red, green and blue on the way in,
// then converting back and downsampling on the way out, was a quarter of the
// work, and rounded every sample twice. Legends are drawn in pixels, so a
// strip with one goes the way of pixels.
#ifndef QUILLON_PAGE_YCC_STRIP_H_
#define QUILLON_PAGE_YCC_STRIP_H_

#include <string>

#include "image/progress.h"
#include "imagefiles/codec_registry.h"
#include "page/band_pump.h"

namespace quillon {

// Whether every piece of the strip can pass its stored planes.
bool CanPassYccPlanes(const StripPieces& attempt);

// Writes the strip to `path` with `write_planes` (a writer's, from the codec
// table) from the pieces' stored planes, band by band while the files are
// decoded, as the pixel bands do. False when the
// file was not written, with the errno in `error` (0 for none of the
// system's), or when a file failed midway (`attempt.any_failed`).
using PlanesWriter = decltype(ImageWriter::write_planes);
bool WriteYccStrip(StripPieces& attempt, PlanesWriter write_planes, const std::string& path,
                   Stopper& stopper, const ProgressCallback& progress, int* error);

}  // namespace quillon

#endif  // QUILLON_PAGE_YCC_STRIP_H_
