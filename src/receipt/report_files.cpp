// Report pages and the folio CSV written to files for managers to open, print,
// mail or archive outside the program. UTF-8 without a byte-order mark (but
// for the spreadsheet copy of the CSV); lines end in CR LF.
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <system_error>

#include "db/period_listings.h"
#include "receipt/internal/markup.h"
#include "receipt/receipt_formatter.h"

namespace zanovi {

using namespace receipt_internal;

namespace {

constexpr const char* kLineEnd = "\r\n";
// EF BB BF: spreadsheet programs read a CSV file as UTF-8 only when it starts so.
constexpr char kByteOrderMark[] = "\xEF\xBB\xBF";

// Replaces the file at `path` (made absolute first) with `content`, creating
// its folder with all missing parents. Throws with the platform's message.
void WriteWholeFile(const std::string& path, const std::string& content) {
  const std::filesystem::path full = std::filesystem::absolute(path);
  if (full.has_parent_path()) std::filesystem::create_directories(full.parent_path());
  struct Closer {
    void operator()(std::FILE* f) const { std::fclose(f); }
  };
  std::unique_ptr<std::FILE, Closer> file(std::fopen(full.c_str(), "wb"));
  if (!file) throw std::system_error(errno, std::generic_category(), full.string());
  if (std::fwrite(content.data(), 1, content.size(), file.get()) != content.size() ||
      std::fflush(file.get()) != 0) {
    throw std::system_error(errno, std::generic_category(), full.string());
  }
  if (std::fclose(file.release()) != 0) {
    throw std::system_error(errno, std::generic_category(), full.string());
  }
}

// An amount as the CSV carries it: two decimals, full stop, no grouping, no currency.
std::string CsvAmount(double amount) { return FixedNumber(amount, 2); }

// The report fragment as a stand-alone page.
std::string ReportPage(const std::string& fragment) {
  std::string page =
      "<!DOCTYPE html><html lang=\"en\"><head><meta charset=\"utf-8\"><title>Zanovi Stay "
      "Report</title></head><body style=\"background:#f8fafc;padding:24px;margin:0\">";
  page += fragment;
  page += "</body></html>";
  page += kLineEnd;
  return page;
}

// The folio CSV: the header, then one line per stay, newest first, cancelled
// stays included; `period` null for every stay.
std::string FoliosCsv(THotelPmsDB& store, const TReportPeriod* period) {
  std::string csv =
      "FolioNo,Status,RoomNo,Category,GuestName,IdPassportNo,CheckIn,CheckOut,Nights,"
      "NightlyRateKES,RoomTotalKES,ExtrasTotalKES,GrossTotalKES,VatKES,LevyKES,PaidTotalKES,"
      "BalanceDueKES";
  csv += kLineEnd;
  auto add_line = [&csv](const TBookingRecord& b) {
    for (const std::string* text :
         {&b.folio_no, &b.status, &b.room_no, &b.room_category, &b.guest_name, &b.guest_id_no,
          &b.check_in_date, &b.check_out_date}) {
      csv += TReceiptFormatter::CsvQuote(*text);
      csv += ',';
    }
    csv += std::to_string(b.nights);
    for (double amount :
         {b.nightly_rate_kes, b.room_total_kes, b.extras_total_kes, b.gross_total_kes,
          b.vat_amount_kes, b.levy_amount_kes, b.paid_total_kes, b.balance_due_kes}) {
      csv += ',';
      csv += CsvAmount(amount);
    }
    csv += kLineEnd;
  };
  if (period != nullptr)
    ForEachBookingInPeriodNewestFirst(store, *period, add_line);
  else
    store.ForEachBookingNewestFirst(add_line);
  return csv;
}

std::string FolioLinesCsv(THotelPmsDB& store, const TReportPeriod* period) {
  std::string csv =
      "FolioNo,GuestName,RoomNo,Line,PostedAt,Category,Description,Qty,UnitPriceKES,AmountKES,"
      "PaymentMode,ReceiptNo,Reference,PostedBy";
  csv += kLineEnd;
  ForEachFolioLine(store, period, [&csv](const TFolioLineRecord& line) {
    for (const std::string* text :
         {&line.folio_no, &line.guest_name, &line.room_no, &line.line_type, &line.posted_at,
          &line.category, &line.description}) {
      csv += TReceiptFormatter::CsvQuote(*text);
      csv += ',';
    }
    csv += CsvAmount(line.qty);
    for (double amount : {line.unit_price_kes, line.amount_kes}) {
      csv += ',';
      csv += CsvAmount(amount);
    }
    for (const std::string* text :
         {&line.payment_mode, &line.receipt_no, &line.reference_code, &line.posted_by}) {
      csv += ',';
      csv += TReceiptFormatter::CsvQuote(*text);
    }
    csv += kLineEnd;
  });
  return csv;
}

}  // namespace

std::string TReceiptFormatter::CsvQuote(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
  return out;
}

bool TReceiptFormatter::SaveReportFile(THotelPmsDB& store, std::string_view kind,
                                       const std::string& path) {
  WriteWholeFile(path, ReportPage(ReportHtml(store, kind)));
  return true;
}

bool TReceiptFormatter::SaveReportFile(THotelPmsDB& store, std::string_view kind,
                                       const std::string& path, const TReportPeriod& period) {
  WriteWholeFile(path, ReportPage(ReportHtml(store, kind, period)));
  return true;
}

bool TReceiptFormatter::ExportFoliosCsv(THotelPmsDB& store, const std::string& path) {
  WriteWholeFile(path, FoliosCsv(store, nullptr));
  return true;
}

bool TReceiptFormatter::ExportFoliosCsv(THotelPmsDB& store, const std::string& path,
                                        const TReportPeriod& period) {
  WriteWholeFile(path, FoliosCsv(store, &period));
  return true;
}

bool TReceiptFormatter::ExportFolioLinesCsv(THotelPmsDB& store, const std::string& path,
                                            const TReportPeriod* period) {
  WriteWholeFile(path, std::string(kByteOrderMark) + FolioLinesCsv(store, period));
  return true;
}

bool TReceiptFormatter::ExportFoliosExcelCsv(THotelPmsDB& store, const std::string& path) {
  WriteWholeFile(path, std::string(kByteOrderMark) + FoliosCsv(store, nullptr));
  return true;
}

bool TReceiptFormatter::ExportFoliosExcelCsv(THotelPmsDB& store, const std::string& path,
                                             const TReportPeriod& period) {
  WriteWholeFile(path, std::string(kByteOrderMark) + FoliosCsv(store, &period));
  return true;
}

}  // namespace zanovi
