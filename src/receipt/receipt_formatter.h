// TReceiptFormatter: printable HTML documents built from store records.
// Stateless; every operation returns a new string. Every value taken from the
// database or the settings is HTML-escaped before it enters a document.
#pragma once

#include <string>
#include <string_view>

#include "db/hotel_pms_db.h"
#include "db/period_listings.h"

namespace zanovi {

class TReceiptFormatter {
 public:
  // ---- Document primitives ----
  static std::string EscapeHtml(std::string_view text);
  // brand_color: already trimmed and defaulted by the caller.
  static std::string DocumentStyle(std::string_view brand_color);
  static std::string CrestHtml(const TPropertySettings& settings, int size_px);
  static std::string StampSvg(const TPropertySettings& settings, std::string_view date_text,
                              std::string_view stamp_word);
  static std::string BarcodeSvg(std::string_view text);

  // ---- Documents ----
  static std::string FolioHtml(const TBookingRecord& booking, const TPropertySettings& settings);
  static std::string RegistrationCardHtml(const TBookingRecord& booking,
                                          const TPropertySettings& settings);
  // kind: "occupancy", "revenue", "guest_register", "housekeeping" (normalised
  // here). Store errors propagate.
  static std::string ReportHtml(THotelPmsDB& store, std::string_view kind);
  // The report over the stays of a period (see period_listings.h): each
  // report keeps its own rule about cancelled stays, its figures cover those
  // stays, and the heading names the period. The housekeeping sheet describes
  // the rooms as they are now; only its heading names the period.
  static std::string ReportHtml(THotelPmsDB& store, std::string_view kind,
                                const TReportPeriod& period);
  // The canonical kind a requested kind selects: the text trimmed and
  // lower-cased; anything but "revenue", "guest_register" or "housekeeping"
  // (an empty or unknown kind included) selects "occupancy".
  static std::string NormalizeReportKind(std::string_view kind);

  // ---- Report files and CSV ----
  // Both create the file's folder when missing and throw on a write failure.
  static bool SaveReportFile(THotelPmsDB& store, std::string_view kind, const std::string& path);
  static bool ExportFoliosCsv(THotelPmsDB& store, const std::string& path);
  // By period: the report over the period; the CSV rows of the stays of the
  // period, cancelled ones included.
  static bool SaveReportFile(THotelPmsDB& store, std::string_view kind, const std::string& path,
                             const TReportPeriod& period);
  static bool ExportFoliosCsv(THotelPmsDB& store, const std::string& path,
                              const TReportPeriod& period);
  // The folio CSV for spreadsheet programs: the same rows as ExportFoliosCsv,
  // preceded by a UTF-8 byte-order mark so that they read the text as UTF-8.
  static bool ExportFoliosExcelCsv(THotelPmsDB& store, const std::string& path);
  static bool ExportFoliosExcelCsv(THotelPmsDB& store, const std::string& path,
                                   const TReportPeriod& period);
  // Every charge and payment line of every folio (voids and refunds with their
  // reasons), for spreadsheets: UTF-8 with a byte-order mark, CRLF line ends.
  static bool ExportFolioLinesCsv(THotelPmsDB& store, const std::string& path,
                                  const TReportPeriod* period);
  static std::string CsvQuote(std::string_view text);
};

}  // namespace zanovi
