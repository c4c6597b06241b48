// A PDF song book written with cairo's PDF surface, as the karaoke company lays its book out: every page
// headed "Entertainment Plus Karaoke", a footer "Page <n> of <pages>", and two halves side by side in
// Courier, the artists at each half's left edge and their songs indented by four characters below them.
#pragma once

#include <string>
#include <vector>

namespace zp::test {

// One half of a page: its rows from the top, an artist row ("ABBA") or a song row ("    SOS").
using TSongBookColumn = std::vector<std::string>;
struct TSongBookPage {
  TSongBookColumn Left, Right;
};

// pages pages of rowsPerColumn rows in each half: artists "Artist <n>" with one to five songs each
// ("Song <n>.<k>"), an artist's songs running on into the next half or page.
std::vector<TSongBookPage> MakeSongBookPages(int pages, int rowsPerColumn);
// Writes the pages as a PDF file; false when cairo could not write it.
bool WriteSongBookPDF(const std::string& path, const std::vector<TSongBookPage>& pages);
// The transcribed song list the pages lay out: each page's left half, then its right half.
std::vector<std::string> SongBookList(const std::vector<TSongBookPage>& pages);

}  // namespace zp::test
