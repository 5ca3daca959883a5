// The management report routes: one report on screen, the export of all four
// reports and the folio CSV to the exports folder, the list and download of
// the exported files, and the nightly occupancy and revenue figures.
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <vector>

#include "api/internal/route_handlers.h"
#include "common/request_values.h"
#include "common/text.h"
#include "db/period_listings.h"
#include "db/value_rules.h"
#include "receipt/receipt_formatter.h"
#include "suite/backup/backup_config.h"
#include "suite/suite_text.h"

namespace zanovi::api_internal {

namespace {

namespace fs = std::filesystem;

constexpr char kPeriodRefusal[] =
    "Give the period as yyyy-mm-dd dates, the first on or before the last.";
constexpr char kExportFileNotFound[] = R"({"ok":false,"error":"Export file not found."})";

// The nightly figures cover at most this many nights (a year and a few days).
constexpr int kMaxFigureNights = 370;
constexpr char kTooManyNights[] = "Ask for at most 370 nights of figures.";
// Without a period the figures cover the last ten nights, tonight and three to come.
constexpr int kDefaultNightsBefore = 10;
constexpr int kDefaultNightsAfter = 3;

// <executable folder>/exports/, ending in "/".
std::string ExportFolder(const RouteContext& route) {
  std::string export_dir = route.executable_folder;
  if (!export_dir.empty() && export_dir.back() != '/') export_dir += '/';
  return export_dir + "exports/";
}

// The optional report period from two texts: none when both are blank; a
// refusal (400) when only one is given, either is not a date or they are in
// the wrong order. False when the refusal was sent.
bool ReadOptionalPeriod(RouteContext& route, const std::string& from, const std::string& to,
                        std::optional<TReportPeriod>& period) {
  if (IsBlank(from) && IsBlank(to)) return true;
  TReportPeriod parsed;
  if (!ParseReportPeriod(from, to, parsed)) {
    SendRefusal(route, kPeriodRefusal);
    return false;
  }
  period = parsed;
  return true;
}

// A query parameter, else the body member of the same name when it is text.
std::string QueryOrBodyText(const RouteContext& route, const std::optional<Json>& body,
                            const char* name) {
  std::string value = QueryParam(route.request, name);
  if (value.empty() && body) value = Trim(TextOr(*body, name));
  return value;
}

// A name the download can serve: one plain file name of the exports folder,
// nothing that could reach another folder (no separators, not "." or ".."),
// no hidden file, and no control character or double quote, which could not
// stand inside the Content-Disposition header.
bool IsPlainExportName(std::string_view name) {
  if (name.empty() || name.size() > 255 || name.front() == '.') return false;
  for (const char c : name) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '/' || c == '\\' || c == '"' || byte < 0x20 || byte == 0x7f) return false;
  }
  return true;
}

// A regular file itself, not a link to one (a link could lead out of the folder).
bool IsRegularFileNotLink(const fs::path& path) {
  std::error_code ec;
  return fs::symlink_status(path, ec).type() == fs::file_type::regular;
}

std::string ExportContentType(std::string_view name) {
  const std::string lower = LowerAscii(name);
  if (EndsWith(lower, ".html")) return "text/html; charset=utf-8";
  if (EndsWith(lower, ".csv")) return "text/csv; charset=utf-8";
  return "application/octet-stream";
}

std::string ModifiedAtText(const fs::path& path) {
  std::error_code ec;
  const fs::file_time_type written = fs::last_write_time(path, ec);
  if (ec) return "";
  const auto since_epoch = std::chrono::file_clock::to_sys(written).time_since_epoch();
  return LocalTimeText(std::chrono::duration_cast<std::chrono::seconds>(since_epoch).count());
}

}  // namespace

void HandleReportPreview(RouteContext& route) {
  std::string kind = QueryParam(route.request, "type");
  if (kind.empty()) kind = QueryParam(route.request, "kind");
  if (kind.empty()) kind = "occupancy";
  std::optional<TReportPeriod> period;
  if (!ReadOptionalPeriod(route, QueryParam(route.request, "from"), QueryParam(route.request, "to"),
                          period))
    return;

  Json reply = Json::object();
  reply["ok"] = true;
  reply["type"] = kind;  // as requested; the report normalises it itself
  reply["html"] = period ? TReceiptFormatter::ReportHtml(route.store, kind, *period)
                         : TReceiptFormatter::ReportHtml(route.store, kind);
  SendJson(route.reply, DumpJson(reply), 200);
}

void HandleExportReports(RouteContext& route) {
  struct ExportFile {
    const char* file_name;
    const char* kind;
  };
  static constexpr ExportFile kReportFiles[] = {
      {"1_occupancy_adr_audit.html", "occupancy"},
      {"2_revenue_vat_levy_statement.html", "revenue"},
      {"3_official_guest_id_register.html", "guest_register"},
      {"4_housekeeping_room_status.html", "housekeeping"},
  };

  // The period may come as query parameters or in a JSON body; a body that is
  // not a JSON object is ignored, as the export never needed one.
  const std::optional<Json> body = TryParseJsonObject(route.request.body);
  std::optional<TReportPeriod> period;
  if (!ReadOptionalPeriod(route, QueryOrBodyText(route, body, "from"),
                          QueryOrBodyText(route, body, "to"), period))
    return;

  const std::string export_dir = ExportFolder(route);
  fs::create_directories(export_dir);
  for (const ExportFile& file : kReportFiles) {
    const std::string path = export_dir + file.file_name;
    if (period)
      TReceiptFormatter::SaveReportFile(route.store, file.kind, path, *period);
    else
      TReceiptFormatter::SaveReportFile(route.store, file.kind, path);
  }
  const std::string csv_path = export_dir + "zanovi_stay_folios.csv";
  const std::string excel_path = export_dir + "zanovi_stay_folios_excel.csv";
  if (period) {
    TReceiptFormatter::ExportFoliosCsv(route.store, csv_path, *period);
    TReceiptFormatter::ExportFoliosExcelCsv(route.store, excel_path, *period);
  } else {
    TReceiptFormatter::ExportFoliosCsv(route.store, csv_path);
    TReceiptFormatter::ExportFoliosExcelCsv(route.store, excel_path);
  }
  TReceiptFormatter::ExportFolioLinesCsv(route.store, export_dir + "zanovi_stay_folio_lines.csv",
                                         period ? &*period : nullptr);

  Json reply = Json::object();
  reply["ok"] = true;
  reply["exportDir"] = export_dir;
  SendJson(route.reply, DumpJson(reply), 200);
}

void HandleExportFiles(RouteContext& route) {
  const std::string export_dir = ExportFolder(route);
  std::vector<std::string> names;
  std::error_code ec;
  for (fs::directory_iterator it(export_dir, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (IsPlainExportName(name) && IsRegularFileNotLink(it->path())) names.push_back(name);
  }
  std::sort(names.begin(), names.end());

  Json files = Json::array();
  for (const std::string& name : names) {
    const fs::path path = fs::path(export_dir) / name;
    std::error_code size_error;
    const uintmax_t bytes = fs::file_size(path, size_error);
    Json file = Json::object();
    file["name"] = name;
    file["bytes"] = size_error ? 0 : static_cast<int64_t>(bytes);
    file["modifiedAt"] = ModifiedAtText(path);
    file["url"] = "/api/export-file?name=" + UrlEncode(name);
    files.push_back(std::move(file));
  }
  Json reply = Json::object();
  reply["ok"] = true;
  reply["exportDir"] = export_dir;
  reply["files"] = std::move(files);
  SendJson(route.reply, DumpJson(reply), 200);
}

void HandleExportFile(RouteContext& route) {
  // The name exactly as sent (not trimmed): it must name the file itself.
  const auto param = route.request.params.find("name");
  const std::string name = param != route.request.params.end() ? param->second : "";
  const fs::path path = fs::path(ExportFolder(route)) / name;
  if (!IsPlainExportName(name) || !IsRegularFileNotLink(path))
    return SendJson(route.reply, kExportFileNotFound, 404);

  std::ifstream file(path, std::ios::binary);
  std::ostringstream bytes;
  if (!file || !(bytes << file.rdbuf())) return SendJson(route.reply, kExportFileNotFound, 404);
  route.reply.status = 200;
  route.reply.content_type = ExportContentType(name);
  route.reply.cache_control = "no-cache";
  route.reply.content_disposition = "attachment; filename=\"" + name + "\"";
  route.reply.body = bytes.str();
}

void HandleNightlyFigures(RouteContext& route) {
  const std::string from = QueryParam(route.request, "from");
  const std::string to = QueryParam(route.request, "to");
  const CalendarDate today = DateOf(route.store.clock().Now());

  // A missing end is taken from the other (two weeks of nights), or from today.
  TReportPeriod period;
  CalendarDate given;
  bool ok = true;
  if (IsBlank(from) && IsBlank(to)) {
    ok = ParseReportPeriod(DateText(AddDays(today, -kDefaultNightsBefore)),
                           DateText(AddDays(today, kDefaultNightsAfter)), period);
  } else if (IsBlank(to)) {
    ok = from.size() == 10 && TryParseIsoDate(from, given) &&
         ParseReportPeriod(
             from, DateText(AddDays(given, kDefaultNightsBefore + kDefaultNightsAfter)), period);
  } else if (IsBlank(from)) {
    ok = to.size() == 10 && TryParseIsoDate(to, given) &&
         ParseReportPeriod(DateText(AddDays(given, -(kDefaultNightsBefore + kDefaultNightsAfter))),
                           to, period);
  } else {
    ok = ParseReportPeriod(from, to, period);
  }
  if (!ok) return SendRefusal(route, kPeriodRefusal);
  if (PeriodNights(period) > kMaxFigureNights) return SendRefusal(route, kTooManyNights);

  int total_rooms = 0;
  const std::vector<TNightFigures> figures = NightlyFigures(route.store, period, total_rooms);
  Json nights = Json::array();
  for (const TNightFigures& night : figures) {
    Json row = Json::object();
    row["date"] = night.date;
    row["roomsOccupied"] = night.rooms_occupied;
    row["occupancyPct"] = night.occupancy_pct;
    row["roomRevenueKES"] = night.room_revenue_kes;
    nights.push_back(std::move(row));
  }
  Json reply = Json::object();
  reply["ok"] = true;
  reply["from"] = period.from;
  reply["to"] = period.to;
  reply["totalRooms"] = total_rooms;
  reply["nights"] = std::move(nights);
  SendJson(route.reply, DumpJson(reply), 200);
}

}  // namespace zanovi::api_internal
