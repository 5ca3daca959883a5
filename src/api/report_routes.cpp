// The management report routes: one report on screen, and the export of all
// four reports and the folio CSV to the exports folder.
#include <filesystem>

#include "api/internal/route_handlers.h"
#include "receipt/receipt_formatter.h"

namespace zanovi::api_internal {

void HandleReportPreview(RouteContext& route) {
  std::string kind = QueryParam(route.request, "type");
  if (kind.empty()) kind = QueryParam(route.request, "kind");
  if (kind.empty()) kind = "occupancy";

  Json reply = Json::object();
  reply["ok"] = true;
  reply["type"] = kind;  // as requested; the report normalises it itself
  reply["html"] = TReceiptFormatter::ReportHtml(route.store, kind);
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

  std::string export_dir = route.executable_folder;
  if (!export_dir.empty() && export_dir.back() != '/') export_dir += '/';
  export_dir += "exports/";
  std::filesystem::create_directories(export_dir);
  for (const ExportFile& file : kReportFiles)
    TReceiptFormatter::SaveReportFile(route.store, file.kind, export_dir + file.file_name);
  TReceiptFormatter::ExportFoliosCsv(route.store, export_dir + "zanovi_stay_folios.csv");

  Json reply = Json::object();
  reply["ok"] = true;
  reply["exportDir"] = export_dir;
  SendJson(route.reply, DumpJson(reply), 200);
}

}  // namespace zanovi::api_internal
