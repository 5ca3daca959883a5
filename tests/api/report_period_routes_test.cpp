// Reports and exports by period, the export file list and download, and the
// nightly figures.
#include <filesystem>
#include <string>
#include <vector>

#include "front_desk_fixture.h"
#include "http_client.h"
#include "support/test_server.h"

namespace zanovi::testing {
namespace {

namespace fs = std::filesystem;

// The one refusal shared by report preview, export and nightly figures for any malformed, partial
// or reversed period.
constexpr char kPeriodRefusal[] =
    R"({"ok":false,"error":"Give the period as yyyy-mm-dd dates, the first on or before the last."})";
constexpr char kNotFound[] = R"({"ok":false,"error":"Export file not found."})";

// Tests that need history written straight into the database, outside the API routes.
class ReportPeriodRoutesTest : public FrontDeskFixture {
 protected:
  // A stay written as the history holds it (any status, any dates).
  void Stay(int id, int room_id, const std::string& status, const std::string& in,
            const std::string& out, double room_total) {
    // Plain SQL lets stays carry any status and past dates. INSERT OR IGNORE writes the shared
    // guest row only on the first call. The folio number is built from 10 + id, so stay 1 is
    // FL-2025-0911 and stay 6 is FL-2025-0916. Nights are the day difference computed in SQL, and
    // the totals carry the figure passed in.
    ExecOnOtherConnection(
        "INSERT OR IGNORE INTO guests (id, full_name, id_passport_no, phone, created_at) VALUES "
        "(1, 'History Guest', 'H-1', '', '2025-01-01 08:00:00');"
        "INSERT INTO bookings (id, folio_no, status, room_id, room_no, room_category, guest_id, "
        "guest_name, guest_id_no, guest_phone, guest_nationality, check_in_date, check_out_date, "
        "nights, nightly_rate_kes, room_total_kes, gross_total_kes, balance_due_kes, created_at) "
        "VALUES (" +
        std::to_string(id) + ", 'FL-2025-09" + std::to_string(10 + id) + "', '" + status + "', " +
        std::to_string(room_id) + ", (SELECT room_no FROM rooms WHERE id = " +
        std::to_string(room_id) + "), 'Standard Room', 1, 'History Guest', 'H-1', '', 'Kenyan', '" +
        in + "', '" + out + "', CAST(julianday('" + out + "') - julianday('" + in +
        "') AS INTEGER), 1000, " + std::to_string(room_total) + ", " + std::to_string(room_total) +
        ", " + std::to_string(room_total) + ", '2025-01-01 08:00:00');");
  }

  // Three rooms; stays around 1-4 March 2025, figures worked out by hand below.
  void NightlyHistory() {
    // Added in this order, the rooms get ids 1, 2 and 3, which the Stay calls refer to.
    AddRoom("101", 3000);
    AddRoom("102", 3500);
    AddRoom("103", 4000);
    // Per-night revenue is the room total over the nights: 9000 / 3 = 3000, 10000 / 3 ≈ 3333.33
    // and 5000 / 2 = 2500. Stay 6 leaves on 1 March and so holds no night from then on.
    Stay(1, 1, "CHECKED_OUT", "2025-02-27", "2025-03-02", 9000);   // 3000 a night
    Stay(2, 2, "CHECKED_OUT", "2025-03-01", "2025-03-04", 10000);  // 3333.33 a night
    Stay(3, 1, "RESERVED", "2025-03-04", "2025-03-06", 5000);      // 2500 a night
    Stay(4, 3, "CANCELLED", "2025-03-02", "2025-03-03", 7000);     // never counts
    Stay(5, 3, "CHECKED_OUT", "2025-03-03", "2025-03-03", 0);      // a no-show: no night
    Stay(6, 3, "CHECKED_OUT", "2025-02-20", "2025-03-01", 4000);   // left on the first day
  }

  // dir_ is the fixture's temporary folder.
  fs::path Exports() const { return dir_ / "exports"; }
};

TEST_F(ReportPeriodRoutesTest, ReportPreviewTakesAnOptionalPeriod) {
  NightlyHistory();
  const ApiReply all_time = Get("/api/report-preview", {{"type", "revenue"}});
  ASSERT_EQ(all_time.status, 200);
  // Blank dates are no period: the reply is the one without them.
  EXPECT_EQ(Get("/api/report-preview", {{"type", "revenue"}, {"from", ""}, {"to", " "}}).body,
            all_time.body);

  // Over 2–3 March, stay 2 is in house and the no-show's arrival day falls inside the period. Stay
  // 3 arrives on the 4th and stay 4 is cancelled, so neither is listed.
  const ApiReply march = Get("/api/report-preview",
                             {{"type", "revenue"}, {"from", "2025-03-02"}, {"to", "2025-03-03"}});
  ASSERT_EQ(march.status, 200) << march.body;
  const Json json = Json::parse(march.body);
  // The reply holds exactly these three keys.
  EXPECT_EQ(Keys(json), (std::vector<std::string>{"ok", "type", "html"}));
  const std::string html = json["html"];
  EXPECT_NE(html.find("Period: 2 Mar 2025 – 3 Mar 2025"), std::string::npos);
  EXPECT_NE(html.find("FL-2025-0912"), std::string::npos);
  EXPECT_NE(html.find("FL-2025-0915"), std::string::npos);  // the no-show's arrival day
  EXPECT_EQ(html.find("FL-2025-0913"), std::string::npos);  // arrives after the period
  EXPECT_EQ(html.find("FL-2025-0914"), std::string::npos);  // cancelled

  // Refused, in order: only one end given (twice), the start after the end, a date that does not
  // exist, a date without zero padding, and words instead of dates.
  const QueryParams kBad[] = {
      {{"from", "2025-03-02"}},
      {{"to", "2025-03-02"}},
      {{"from", "2025-03-04"}, {"to", "2025-03-03"}},
      {{"from", "2025-02-30"}, {"to", "2025-03-03"}},
      {{"from", "2025-3-1"}, {"to", "2025-03-03"}},
      {{"from", "yesterday"}, {"to", "today"}},
  };
  for (const QueryParams& params : kBad) {
    // The trace shows the first parameter's value, so a failure names its case.
    SCOPED_TRACE(params.size() > 0 ? params[0].second : "");
    const ApiReply reply = Get("/api/report-preview", params);
    EXPECT_EQ(reply.status, 400);
    EXPECT_EQ(reply.body, kPeriodRefusal);
  }
}

TEST_F(ReportPeriodRoutesTest, ExportByPeriodWritesTheSameFilesAndTheSpreadsheetCopy) {
  NightlyHistory();
  const char* kFiles[] = {"1_occupancy_adr_audit.html",        "2_revenue_vat_levy_statement.html",
                          "3_official_guest_id_register.html", "4_housekeeping_room_status.html",
                          "zanovi_stay_folio_lines.csv",       "zanovi_stay_folios.csv",
                          "zanovi_stay_folios_excel.csv"};

  // A refused period writes nothing.
  const ApiReply refused = Call("POST", "/api/export-reports", R"({"from":"2025-03-05"})", {});
  // A period given only its start is refused before anything is written; the exports folder is not
  // even created.
  EXPECT_EQ(refused.status, 400);
  EXPECT_EQ(refused.body, kPeriodRefusal);
  EXPECT_FALSE(fs::exists(Exports()));

  struct Case {
    const char* name;
    std::string body;
    QueryParams params;
  };
  // The same period may come in the JSON body or in the query string, with the same result.
  const Case kCases[] = {
      {"in the body", R"({"from":"2025-03-04","to":"2025-03-04"})", {}},
      {"in the query", "", {{"from", "2025-03-04"}, {"to", "2025-03-04"}}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // Emptied before each case, so the existence checks only see files written by this call.
    fs::remove_all(Exports());
    const ApiReply reply = Call("POST", "/api/export-reports", c.body, c.params);
    ASSERT_EQ(reply.status, 200) << reply.body;
    EXPECT_EQ(reply.body, Json({{"ok", true}, {"exportDir", dir_.folder() + "exports/"}}).dump());
    for (const char* file : kFiles) EXPECT_TRUE(fs::exists(Exports() / file)) << file;
    const std::string csv = ReadFile(Exports() / "zanovi_stay_folios.csv");
    // Only stay 3 (arrives on the day); stay 2 left that morning.
    EXPECT_NE(csv.find("\"FL-2025-0913\""), std::string::npos);
    // Stay 2 leaves on 4 March, so it has no night in a period made of that one day.
    EXPECT_EQ(csv.find("\"FL-2025-0912\""), std::string::npos);
    // The spreadsheet copy is the plain CSV with the three bytes shown added in front.
    EXPECT_EQ(ReadFile(Exports() / "zanovi_stay_folios_excel.csv"), "\xEF\xBB\xBF" + csv);
    EXPECT_NE(ReadFile(Exports() / "2_revenue_vat_levy_statement.html")
                  .find("Period: 4 Mar 2025 – 4 Mar 2025"),
              std::string::npos);
  }

  // Without a period the spreadsheet copy carries every stay.
  ASSERT_EQ(Post("/api/export-reports", std::string("not even JSON")).status, 200);
  // The export just above was given a body that is not JSON. It still succeeded, with no period
  // applied.
  const std::string csv = ReadFile(Exports() / "zanovi_stay_folios.csv");
  EXPECT_EQ(ReadFile(Exports() / "zanovi_stay_folios_excel.csv"), "\xEF\xBB\xBF" + csv);
  // Stay 6, which ends on 1 March, appears only because no period applies.
  EXPECT_NE(csv.find("\"FL-2025-0916\""), std::string::npos);
  // Without a period the report carries no period line.
  EXPECT_EQ(ReadFile(Exports() / "1_occupancy_adr_audit.html").find("Period:"), std::string::npos);
}

TEST_F(ReportPeriodRoutesTest, ExportFilesListsPlainFilesByName) {
  // Before any export the listing still succeeds, with an empty array and the folder path.
  const Json empty = Json::parse(Get("/api/export-files").body);
  EXPECT_EQ(
      empty,
      Json({{"ok", true}, {"exportDir", dir_.folder() + "exports/"}, {"files", Json::array()}}));

  ASSERT_EQ(Post("/api/export-reports", std::string("{}")).status, 200);
  // A hidden file, a subfolder and a symlink to the database go in alongside an ordinary text
  // file. The listing below keeps only the plain visible files, the text file among them.
  WriteFile(Exports() / ".hidden.csv", "x");
  fs::create_directory(Exports() / "old");
  fs::create_symlink(DatabasePath(), Exports() / "db-link.csv");
  WriteFile(Exports() / "a note.txt", "12345");

  const Json listed = Json::parse(Get("/api/export-files").body);
  EXPECT_EQ(Keys(listed), (std::vector<std::string>{"ok", "exportDir", "files"}));
  std::vector<std::string> names;
  for (const Json& file : listed["files"]) {
    EXPECT_EQ(Keys(file), (std::vector<std::string>{"name", "bytes", "modifiedAt", "url"}));
    names.push_back(file["name"]);
  }
  // Names come in name order: the numbered reports, then "a note.txt", then the zanovi files.
  EXPECT_EQ(names, (std::vector<std::string>{
                       "1_occupancy_adr_audit.html", "2_revenue_vat_levy_statement.html",
                       "3_official_guest_id_register.html", "4_housekeeping_room_status.html",
                       "a note.txt", "zanovi_stay_folio_lines.csv", "zanovi_stay_folios.csv",
                       "zanovi_stay_folios_excel.csv"}));
  const Json& note = listed["files"][4];
  EXPECT_EQ(note["bytes"], 5);
  // The space is percent-encoded in the download URL.
  EXPECT_EQ(note["url"], "/api/export-file?name=a%20note.txt");
  // 19 characters, the length of a yyyy-mm-dd hh:mm:ss timestamp.
  EXPECT_EQ(note["modifiedAt"].get<std::string>().size(), 19u);
  EXPECT_EQ(listed["files"][6]["url"], "/api/export-file?name=zanovi_stay_folios.csv");
}

TEST_F(ReportPeriodRoutesTest, ExportFileSendsTheBytesAsAnAttachment) {
  ASSERT_EQ(Post("/api/export-reports", std::string("{}")).status, 200);
  // The explicit length 4 keeps the bytes after the NUL; the file tests that binary content comes
  // back unchanged.
  WriteFile(Exports() / "raw.bin", std::string("\x00\x01zz", 4));
  struct Case {
    const char* name;
    const char* content_type;
  };
  // The content type follows the extension; a name with an unlisted extension gets
  // application/octet-stream.
  const Case kCases[] = {
      {"1_occupancy_adr_audit.html", "text/html; charset=utf-8"},
      {"zanovi_stay_folios_excel.csv", "text/csv; charset=utf-8"},
      {"raw.bin", "application/octet-stream"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const ApiReply reply = Get("/api/export-file", {{"name", c.name}});
    ASSERT_EQ(reply.status, 200);
    EXPECT_EQ(reply.content_type, c.content_type);
    // The file name is sent quoted in the attachment header.
    EXPECT_EQ(reply.content_disposition, std::string("attachment; filename=\"") + c.name + "\"");
    EXPECT_EQ(reply.body, ReadFile(Exports() / c.name));
  }
}

TEST_F(ReportPeriodRoutesTest, ExportFileRefusesAnythingButAPlainFileOfTheFolder) {
  ASSERT_EQ(Post("/api/export-reports", std::string("{}")).status, 200);
  WriteFile(dir_ / "outside.csv", "secret");
  WriteFile(Exports() / ".hidden.csv", "hidden");
  fs::create_symlink(dir_ / "outside.csv", Exports() / "link.csv");
  fs::create_directory(Exports() / "old");
  WriteFile(Exports() / "old" / "inner.csv", "inner");

  // Every name here must get the same refusal. The list covers empty and dot names, paths with
  // either separator, an absolute path, a hidden file, a symlink to a real file, a folder, a
  // missing file and a leading space. It also covers a NUL kept by the explicit length 28, and a
  // CR LF followed by a header line.
  const std::string kNames[] = {
      "",
      ".",
      "..",
      "../outside.csv",
      "old/inner.csv",
      "old\\inner.csv",
      "/etc/passwd",
      ".hidden.csv",
      "link.csv",
      "old",
      "missing.csv",
      " zanovi_stay_folios.csv",
      std::string("zanovi_stay_folios.csv\0.html", 28),
      "zanovi_stay_folios.csv\r\nX-Evil: 1",
  };
  for (const std::string& name : kNames) {
    SCOPED_TRACE(name);
    const ApiReply reply = Get("/api/export-file", {{"name", name}});
    EXPECT_EQ(reply.status, 404);
    EXPECT_EQ(reply.body, kNotFound);
    // A refusal is plain JSON with no attachment header.
    EXPECT_EQ(reply.content_type, "application/json; charset=utf-8");
    EXPECT_EQ(reply.content_disposition, "");
  }
  // Leaving out the name is refused just like an unknown name.
  const ApiReply no_name = Get("/api/export-file");
  EXPECT_EQ(no_name.status, 404);
  EXPECT_EQ(no_name.body, kNotFound);
}

TEST_F(ReportPeriodRoutesTest, NightlyFiguresFromTheHistory) {
  NightlyHistory();
  // Worked: on 1 March stays 1 (3000) and 2 (3333.33) fill two of three rooms, giving 66.67% and
  // 6333.33. On 2 and 3 March only stay 2 counts: stay 1 left on the 2nd, stay 4 is cancelled and
  // stay 5 has no nights. On 4 March stay 2 leaves and stay 3 arrives with 2500.
  const ApiReply reply =
      Get("/api/nightly-figures", {{"from", "2025-03-01"}, {"to", "2025-03-04"}});
  ASSERT_EQ(reply.status, 200) << reply.body;
  const Json expected = Json::parse(R"({"ok":true,"from":"2025-03-01","to":"2025-03-04",
      "totalRooms":3,"nights":[
      {"date":"2025-03-01","roomsOccupied":2,"occupancyPct":66.67,"roomRevenueKES":6333.33},
      {"date":"2025-03-02","roomsOccupied":1,"occupancyPct":33.33,"roomRevenueKES":3333.33},
      {"date":"2025-03-03","roomsOccupied":1,"occupancyPct":33.33,"roomRevenueKES":3333.33},
      {"date":"2025-03-04","roomsOccupied":1,"occupancyPct":33.33,"roomRevenueKES":2500.0}]})");
  EXPECT_EQ(Json::parse(reply.body), expected);
}

TEST_F(ReportPeriodRoutesTest, NightlyFiguresDefaultsAndLimits) {
  // Today is 2025-03-14: ten nights back to three ahead.
  const Json defaults = Json::parse(Get("/api/nightly-figures").body);
  // From 4 to 17 March inclusive is 14 nights. There are no rooms, so every figure is zero.
  EXPECT_EQ(defaults["from"], "2025-03-04");
  EXPECT_EQ(defaults["to"], "2025-03-17");
  EXPECT_EQ(defaults["totalRooms"], 0);
  ASSERT_EQ(defaults["nights"].size(), 14u);
  EXPECT_EQ(defaults["nights"][0],
            Json::parse(R"({"date":"2025-03-04","roomsOccupied":0,"occupancyPct":0.0,
                            "roomRevenueKES":0.0})"));

  const Json year =
      Json::parse(Get("/api/nightly-figures", {{"from", "2024-01-01"}, {"to", "2025-01-04"}}).body);
  // 2024 is a leap year, so its 366 days plus 4 in January 2025 give 370 nights, the most allowed.
  // Index 59 is 29 February, since 31 + 28 = 59 counting from index 0 on 1 January.
  EXPECT_EQ(year["nights"].size(), 370u);
  EXPECT_EQ(year["nights"][59]["date"], "2024-02-29");

  const QueryParams kRefused[] = {
      {{"from", "2025-03-05"}, {"to", "2025-03-04"}},
      {{"from", "2025-13-01"}},
      {{"from", "2025-03-01"}, {"to", "next week"}},
  };
  for (const QueryParams& params : kRefused) {
    const ApiReply refused = Get("/api/nightly-figures", params);
    EXPECT_EQ(refused.status, 400);
    EXPECT_EQ(refused.body, kPeriodRefusal);
  }
  // One more day makes 371 nights, refused with its own message rather than the period refusal.
  const ApiReply too_long =
      Get("/api/nightly-figures", {{"from", "2024-01-01"}, {"to", "2025-01-05"}});
  EXPECT_EQ(too_long.status, 400);
  EXPECT_EQ(Json::parse(too_long.body)["error"], "Ask for at most 370 nights of figures.");
}

// The same download goes through the real HTTP server, checking that the attachment header reaches
// the client. Only the file route sends it; ordinary JSON replies do not.
TEST(ReportDownloadHttpTest, TheServerSendsTheAttachmentHeader) {
  FakeClock clock({2025, 3, 14, 7, 30, 0});
  TestServer server(&clock);
  httplib::Client client = server.Client();
  ASSERT_EQ(PostBody(client, "/api/export-reports", "{}").status, 200);
  const httplib::Result result = client.Get("/api/export-file?name=zanovi_stay_folios_excel.csv");
  ASSERT_TRUE(result);
  EXPECT_EQ(result->status, 200);
  EXPECT_EQ(result->get_header_value("Content-Disposition"),
            "attachment; filename=\"zanovi_stay_folios_excel.csv\"");
  EXPECT_EQ(result->get_header_value("Content-Type"), "text/csv; charset=utf-8");
  // The body starts with the three prefix bytes followed by the CSV header row.
  EXPECT_EQ(result->body.rfind("\xEF\xBB\xBF"
                               "FolioNo,Status,",
                               0),
            0u);
  EXPECT_FALSE(client.Get("/api/state")->has_header("Content-Disposition"));
}

}  // namespace
}  // namespace zanovi::testing
