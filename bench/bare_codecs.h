// The floor that our own readers and writers are measured against: bare
// library calls with the settings the program uses, into buffers that are
// already there.
#ifndef QUILLON_BENCH_BARE_CODECS_H_
#define QUILLON_BENCH_BARE_CODECS_H_

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <span>

namespace quillon {

// Blue-green-red rows, accurate integer DCT, into `pixels` (room for the
// whole image at 3 bytes a pixel).
bool DecodeBareJpeg(std::span<const uint8_t> data, uint8_t* pixels);
// Blue-green-red-alpha rows into `pixels` (room at 4 bytes a pixel).
bool DecodeBarePng(std::span<const uint8_t> data, uint8_t* pixels);

// Quality 70 with libjpeg's other defaults, from red-green-blue rows.
bool EncodeBareJpeg(const uint8_t* rgb, int width, int height, std::FILE* file);
// Level 9, filter None on every row, 8-bit RGBA, on one thread.
bool EncodeBarePng(const uint8_t* rgba, int width, int height, std::FILE* file);
// A 54-byte header and the 32-bit rows bottom up.
bool EncodeBareBmp(const uint8_t* bgra, int width, int height, std::FILE* file);

}  // namespace quillon

#endif  // QUILLON_BENCH_BARE_CODECS_H_
