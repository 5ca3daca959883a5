// The front desk's look-ups over the whole history: the search box that finds
// any guest or stay, and the stays of a span of days for the room calendar.
// Free functions over the store's connection; like every store read they run
// with the store lock held by the caller and throw sql::DbError on failure.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "db/hotel_pms_db.h"
#include "db/records.h"

namespace zanovi {

// ---- Search text (no database needed) ----

// Text as every search box of the desk compares it: accents removed (the
// text decomposed and its combining marks dropped), the apostrophes ' ’ ʼ ‘ `
// removed, letters in lower case. Latin, Greek and Cyrillic letters fold;
// other scripts and bytes that are not UTF-8 pass through unchanged.
std::string FoldSearchText(std::string_view text);

// The ASCII digits of a text, with a leading 0 read as Kenya's 254
// ("0733 123 456" -> "254733123456").
std::string PhoneDigits(std::string_view text);

// A search as the desk reads it: the folded query without surrounding white
// space, and when it is written with phone characters only (digits, spaces,
// "+", "(", ")", "-") and holds at least three digits, its phone digits too.
struct TSearchQuery {
  std::string text;
  std::string digits;  // empty unless the query reads as a phone number

  static TSearchQuery Read(std::string_view query);
  // An empty query finds nothing.
  bool empty() const { return text.empty(); }
  // True when the folded value contains the text, or the value's phone
  // digits contain the query's digits.
  bool Matches(std::string_view value) const;
};

// ---- Search over every guest and stay ----

struct TDeskSearchResult {
  std::vector<TGuestRecord> guests;   // most stays first, then by name
  std::vector<TBookingRecord> stays;  // newest booking first; no charge or payment lines
};

// The guests whose name, ID/passport number, phone or e-mail, and the stays
// (of every status) whose guest name, guest ID number, guest phone, folio
// number, room number or the receipt number of one of its payments matches
// `query` (see TSearchQuery); at most `limit` of each.
//
// Served from an in-memory index of the folded texts that lives as long as
// the store's connection. The first search reads every guest, booking and
// payment once; after that the index follows the rows the store's own
// connection writes (through its update hook) and is read again in full only
// when the store cannot tell what changed (another connection committed, a
// rollback, a restore). A search therefore always sees the latest commit.
TDeskSearchResult SearchFrontDesk(THotelPmsDB& store, std::string_view query, int limit);

// ---- Stays of a span of days ----

// Every stay that holds a night in [from, to) (yyyy-mm-dd; `to` exclusive):
// it arrives before `to` and leaves after `from`. A stay of no nights (a
// no-show) holds none. Cancelled stays only when `include_cancelled`. By
// arrival, then booking. Booking records carry no charge or payment lines.
std::vector<TBookingRecord> ListStaysOverlapping(THotelPmsDB& store, const std::string& from,
                                                 const std::string& to, bool include_cancelled);

}  // namespace zanovi
