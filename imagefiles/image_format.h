// The output formats of a save.
#ifndef QUILLON_IMAGEFILES_IMAGE_FORMAT_H_
#define QUILLON_IMAGEFILES_IMAGE_FORMAT_H_

namespace quillon {

enum class ImageFormat { Jpeg, Png, Bmp };

}  // namespace quillon

#endif  // QUILLON_IMAGEFILES_IMAGE_FORMAT_H_
