// Venues and song books on the stand-in back end (not the product's back end), made from its command line
// where the product sends a DJ to its web site: rows of roke2.venue, roke2.book, roke2.venuebook (the
// books a show at the venue offers) and roke2.bookrights (the DJ who owns a book), in the form the
// player's station makes and reads them. They need the song book's schema (made by
// zelto-songbook-upgrade, which the run command runs).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "mariadb_link.h"

namespace zp::standin {

// Adds a venue with a new id (the sequence "venueid", moved past every venue there is); returns the id.
// Raises std::invalid_argument for an empty or too long name or coordinates off the globe, and
// std::runtime_error without the song book's schema.
std::int64_t AddVenue(TMariaDBLink& link, const std::string& name, double latitude, double longitude);

struct TNewBook {
  std::string Name;
  // The venue whose shows offer the book (0: none).
  std::int64_t VenueID = 0;
  // The DJ who owns it: a user id, an e-mail address or a nickname (empty: nobody; a book nobody owns
  // is shared).
  std::string Owner;
};
// Adds a book with a new id (the sequence "bookid", moved past every book there is), links it to the
// venue and grants it to its owner; returns the id. Raises std::invalid_argument for an empty or too long
// name (100 characters at most, as the Library tab allows), an unknown venue or owner, and
// std::runtime_error without the song book's schema.
std::int64_t AddBook(TMariaDBLink& link, const TNewBook& book);

struct TStandInVenue {
  std::int64_t VenueID = 0;
  std::string Name;
  // The venue's books, as "id name" texts, in id order.
  std::vector<std::string> Books;
};
// Every venue with its books, by id.
std::vector<TStandInVenue> ListVenues(TMariaDBLink& link);

}  // namespace zp::standin
