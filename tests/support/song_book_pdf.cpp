/*
 * Builds predictable song book pages, draws them with cairo and flattens them into the list of
 * rows that the drawing shows. The page vector is all the three functions share, so the PDF and
 * the list agree when both are given the same one.
 */
#include "support/song_book_pdf.h"

#include <cairo-pdf.h>
#include <cairo.h>

namespace zp::test {

std::vector<TSongBookPage> MakeSongBookPages(int pages, int rowsPerColumn) {
  std::vector<TSongBookPage> out(static_cast<size_t>(pages));
  int artist = 0, song = 0, songsLeft = 0;
  for (auto& page : out)
    for (TSongBookColumn* column : {&page.Left, &page.Right})
      for (int r = 0; r < rowsPerColumn; ++r) {
        if (songsLeft == 0) {
          ++artist;
          song = 0;
          // Artist 1 gets 1 + 1 % 5 = 2 songs, artist 4 gets five and artist 5 one.
          songsLeft = 1 + artist % 5;
          column->push_back("Artist " + std::to_string(artist));
        } else {
          --songsLeft;
          column->push_back("    Song " + std::to_string(artist) + "." + std::to_string(++song));
        }
      }
  return out;
}

bool WriteSongBookPDF(const std::string& path, const std::vector<TSongBookPage>& pages) {
  // Courier advances 0.6 of its size, so kChar is 6 points at size 10, and the right half starts
  // at 36 + 46 * 6 = 312.
  constexpr double kWidth = 612, kHeight = 792, kLeft = 36, kChar = 6, kLine = 12;
  cairo_surface_t* surface = cairo_pdf_surface_create(path.c_str(), kWidth, kHeight);
  cairo_t* cr = cairo_create(surface);
  cairo_select_font_face(cr, "Courier", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
  cairo_set_font_size(cr, 10);
  auto text = [&](double x, double y, const std::string& s) {
    cairo_move_to(cr, x, y);
    cairo_show_text(cr, s.c_str());
  };
  const std::string total = std::to_string(pages.size());
  for (size_t p = 0; p < pages.size(); ++p) {
    text(kLeft, 40, "Entertainment Plus Karaoke");
    for (int half = 0; half < 2; ++half) {
      const TSongBookColumn& column = half == 0 ? pages[p].Left : pages[p].Right;
      for (size_t r = 0; r < column.size(); ++r)
        text(kLeft + half * 46 * kChar, 70 + static_cast<double>(r) * kLine, column[r]);
    }
    text(250, kHeight - 30, "Page " + std::to_string(p + 1) + " of " + total);
    cairo_show_page(cr);
  }
  cairo_destroy(cr);
  // Finishing writes out what is left of the file, so the status must be read after it to include
  // late write errors.
  cairo_surface_finish(surface);
  const bool ok = cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS;
  cairo_surface_destroy(surface);
  return ok;
}

std::vector<std::string> SongBookList(const std::vector<TSongBookPage>& pages) {
  std::vector<std::string> out;
  for (const auto& page : pages) {
    out.insert(out.end(), page.Left.begin(), page.Left.end());
    out.insert(out.end(), page.Right.begin(), page.Right.end());
  }
  return out;
}

}  // namespace zp::test
