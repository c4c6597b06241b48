// A song catalogue of generated karaoke entries for the window's search benchmarks (in a unit of its own:
// the catalogue's headers and the main window's cannot meet in one translation unit).
#pragma once

#include <memory>
#include <vector>

#include "data/backend/book_search_results.h"

namespace zp::bench {

class TBenchKaraokeCatalogue {
 public:
  // count entries "Artist - Title" of words from a fixed list, every one playable.
  explicit TBenchKaraokeCatalogue(size_t count);
  ~TBenchKaraokeCatalogue();
  // Points the window's karaoke search hooks at this catalogue.
  void Install();
  // The catalogue's own search and online resolution, without the window.
  size_t KaraokeFileSearch(const UnicodeString& query);
  void ResolveOnlineSearch(TBookSearchResults& results);
  // songs song-book results of files files each, named after entries of the catalogue.
  TBookSearchResults OnlineResults(size_t songs, size_t files);

 private:
  struct TImpl;
  std::unique_ptr<TImpl> F;
};

}  // namespace zp::bench
