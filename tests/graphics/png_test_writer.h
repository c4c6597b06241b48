// Writes PNG files with libpng for the PNG tests.
#pragma once

#include <png.h>

#include <functional>
#include <string>
#include <vector>

namespace zp::test {

// The file of the rows (w × h pixels at bitDepth in colorType, row after row or interlaced in seven
// passes); configure, when given, sets anything more (palette, transparency, filters, chunk size) after
// the header and before the file is written.
inline std::string WritePngWithLibpng(std::vector<std::vector<png_byte>>& rows, png_uint_32 w, png_uint_32 h,
                                      int bitDepth, int colorType, bool interlaced,
                                      const std::function<void(png_structp, png_infop)>& configure = {}) {
  std::vector<png_bytep> rowPointers;
  for (auto& r : rows) rowPointers.push_back(r.data());
  std::string out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  png_set_write_fn(
      png, &out,
      [](png_structp p, png_bytep data, size_t n) {
        static_cast<std::string*>(png_get_io_ptr(p))->append(reinterpret_cast<const char*>(data), n);
      },
      nullptr);
  png_set_IHDR(png, info, w, h, bitDepth, colorType, interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  if (configure) configure(png, info);
  png_write_info(png, info);
  png_write_image(png, rowPointers.data());
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return out;
}

}  // namespace zp::test
