// The eight bytes that open every PNG file: the PNG reader's signature test,
// the icon reader's test for a PNG entry and the PNG writer's first bytes.
#ifndef QUILLON_IMAGEFILES_PNG_SIGNATURE_H_
#define QUILLON_IMAGEFILES_PNG_SIGNATURE_H_

#include <algorithm>
#include <array>
#include <cstdint>
#include <span>

namespace quillon {

inline constexpr std::array<uint8_t, 8> kPngSignature = {0x89, 'P',  'N',  'G',
                                                         '\r', '\n', 0x1A, '\n'};

inline bool HasPngSignature(std::span<const uint8_t> head) {
  return head.size() >= kPngSignature.size() &&
         std::equal(kPngSignature.begin(), kPngSignature.end(), head.begin());
}

}  // namespace quillon

#endif  // QUILLON_IMAGEFILES_PNG_SIGNATURE_H_
