/*
 * Tests support tickets, error reports and the ticket route against a loopback fake vendor
 * service, checking both the exact JSON reply strings and what ends up in the data-folder store
 * files. Each test calls SubmitSupportTicket or SendErrorReport through the fixture's manager,
 * then inspects the fake's recorded requests and the parsed stores. The pinned clock fixes the
 * local ticket references and createdAt stamps. When VendorDown points the service at a closed
 * port, submissions stay local until UploadPendingTickets or RunBackgroundJob delivers them.
 */
#include "suite/support/tickets.h"

#include <gtest/gtest.h>

#include <string>

#include "suite/suite_routes.h"
#include "support_fixture.h"

namespace zanovi::testing {
namespace {

constexpr char kTicketPath[] = "/api/suite/support-ticket";
constexpr char kReportPath[] = "/api/suite/error-report";

class TicketTest : public SupportFixture {
 protected:
  // Json::parse is called with exceptions on, so request_json must be valid JSON; unparseable
  // bodies are tested through the route instead.
  std::string Submit(const std::string& request_json) {
    return SubmitSupportTicket(manager_, Json::parse(request_json));
  }
  // Null when the store file was never written, which the refusal test uses to prove that nothing
  // was stored.
  Json Tickets() const { return Store(kTicketsFile); }
};

TEST_F(TicketTest, RefusesTicketsWithoutNameMessageOrContact) {
  struct Case {
    const char* name;
    const char* request;
    const char* reply;
  };
  // The name reply covers a missing, blank or non-string name and a blank message; whitespace-only
  // text counts as blank.
  const char kNoName[] =
      R"({"ok":false,"error":"Please enter your name and describe how we can help."})";
  const char kNoContact[] =
      R"({"ok":false,"error":"Please include your email or WhatsApp phone so we can reply."})";
  // The contact reply appears only once name and message pass, and only when email and phone are
  // both missing or blank.
  const Case kCases[] = {
      {"no name", R"({"email":"a@b.ke","message":"Help"})", kNoName},
      {"blank name", R"({"name":"   ","email":"a@b.ke","message":"Help"})", kNoName},
      {"blank message", R"({"name":"Wanjiru","email":"a@b.ke","message":" \n"})", kNoName},
      {"name of the wrong type", R"({"name":42,"email":"a@b.ke","message":"Help"})", kNoName},
      {"no contact", R"({"name":"Wanjiru","message":"Help"})", kNoContact},
      {"blank contacts", R"({"name":"Wanjiru","email":" ","phone":"","message":"Help"})",
       kNoContact},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Submit(c.request), c.reply);
  }
  // Refusals happen before any network call and before the store is written.
  EXPECT_EQ(vendor_.RequestCount(), 0u);
  EXPECT_TRUE(Tickets().is_null());
}

TEST_F(TicketTest, AcceptedTicketTakesTheServiceReferenceAndIsStoredFirst) {
  // The service's ticket_ref becomes the reply's ticketRef; the same canned reply serves both
  // submissions.
  vendor_.Reply("POST", kTicketPath, FakeReply::Json(200, R"({"ok":true,"ticket_ref":"ZT-1001"})"));
  ASSERT_EQ(Submit(R"({"name":"Old","email":"old@b.ke","message":"First"})"),
            R"({"ok":true,"synced":true,"ticketRef":"ZT-1001"})");
  // Only a WhatsApp phone, no subject: accepted with the default subject.
  EXPECT_EQ(Submit(R"({"name":"  Wanjiru ","phone":" 0712 345 678 ","message":" Printer jams "})"),
            R"({"ok":true,"synced":true,"ticketRef":"ZT-1001"})");

  // The body shows the name and phone trimmed, the missing email sent as an empty string and the
  // subject defaulted to the app name plus a fixed suffix; key order is compared exactly.
  const RecordedRequest sent = vendor_.LastRequest();
  EXPECT_EQ(sent.Header("Content-Type"), "application/json");
  const std::string machine_id = manager_.MachineId();
  EXPECT_EQ(sent.body, R"({"app_slug":"zanovi-hotel-pms","app_name":"Zanovi Stay: Hotel & Lodge",)"
                       R"("app_version":"1.2.0","os":"linux64","machine_id":")" +
                           machine_id +
                           R"(","name":"Wanjiru","email":"","phone":"0712 345 678",)"
                           R"("subject":"Zanovi Stay: Hotel & Lodge In-App Support Request",)"
                           R"("message":"Printer jams"})");

  // The newest ticket is stored first, so index 0 is the second submission and index 1 is "First".
  const Json tickets = Tickets();
  ASSERT_EQ(tickets.size(), 2u);
  // The stored entry is the sent body with ticketRef, synced and createdAt appended in that order;
  // createdAt keeps only hours and minutes of the pinned clock.
  Json expected = Json::parse(sent.body);
  expected["ticketRef"] = "ZT-1001";
  expected["synced"] = true;
  expected["createdAt"] = "2025-03-14 09:05";
  EXPECT_EQ(tickets[0].dump(), expected.dump());  // key order included
  EXPECT_EQ(tickets[1]["message"], "First");
}

TEST_F(TicketTest, ServiceAnswersDecideSynced) {
  struct Case {
    const char* name;
    FakeReply answer;
    const char* reply;
  };
  // As pinned here, synced is false when the answer is empty, not JSON, or an object whose ok is
  // not true, while a JSON value that is not an object counts as delivered. Without a ticket_ref
  // the local reference is used: clock time 09:05:07 gives TCK-LOCAL-090507.
  const Case kCases[] = {
      {"refused", FakeReply::Json(200, R"({"ok":false,"ticket_ref":"ZT-9"})"),
       R"({"ok":true,"synced":false,"ticketRef":"TCK-LOCAL-090507"})"},
      {"ok missing", FakeReply::Json(200, R"({"ticket_ref":"ZT-9"})"),
       R"({"ok":true,"synced":false,"ticketRef":"TCK-LOCAL-090507"})"},
      {"not JSON", FakeReply::Text(200, "<html>busy</html>"),
       R"({"ok":true,"synced":false,"ticketRef":"TCK-LOCAL-090507"})"},
      {"JSON but no object", FakeReply::Json(200, "[1]"),
       R"({"ok":true,"synced":true,"ticketRef":"TCK-LOCAL-090507"})"},
      {"accepted without a reference", FakeReply::Json(201, R"({"ok":true})"),
       R"({"ok":true,"synced":true,"ticketRef":"TCK-LOCAL-090507"})"},
      {"empty answer", FakeReply::Text(200, ""),
       R"({"ok":true,"synced":false,"ticketRef":"TCK-LOCAL-090507"})"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // Each case replaces the canned reply on the same path before submitting again.
    vendor_.Reply("POST", kTicketPath, c.answer);
    EXPECT_EQ(Submit(R"({"name":"Wanjiru","email":"w@b.ke","message":"Help"})"), c.reply);
  }
}

TEST_F(TicketTest, TicketKeptWhileTheServiceIsDownIsUploadedByTheNextJob) {
  VendorDown();
  // At 07:08:09 the local reference becomes TCK-LOCAL-070809 and createdAt ends in 07:08.
  clock_.Set({2025, 3, 14, 7, 8, 9});
  EXPECT_EQ(Submit(R"({"name":"Wanjiru","email":"w@b.ke","message":"Help"})"),
            R"({"ok":true,"synced":false,"ticketRef":"TCK-LOCAL-070809"})");
  // A delivered ticket stays as it is.
  PointVendorAt(vendor_.BaseUrl());
  vendor_.Reply("POST", kTicketPath, FakeReply::Json(200, R"({"ok":true,"ticket_ref":"ZT-7"})"));
  // This ticket is delivered as ZT-7 and stored at index 0, so the job must not send it again.
  Submit(R"({"name":"Otieno","email":"o@b.ke","message":"Later"})");
  // Clearing leaves only the job's own requests to count.
  vendor_.ClearRequests();

  manager_.RunBackgroundJob();

  // The job can make other requests, such as the update check, so only ticket uploads are kept.
  std::vector<RecordedRequest> uploads;
  for (const RecordedRequest& request : vendor_.Requests())
    if (request.path == kTicketPath) uploads.push_back(request);
  ASSERT_EQ(uploads.size(), 1u);
  const Json uploaded = Json::parse(uploads[0].body);
  // The upload sends the whole stored entry, local fields included, rather than the original
  // request.
  EXPECT_EQ(uploaded["ticketRef"], "TCK-LOCAL-070809");  // the whole entry is sent
  EXPECT_EQ(uploaded["synced"], false);
  EXPECT_EQ(uploaded["createdAt"], "2025-03-14 07:08");

  const Json tickets = Tickets();
  ASSERT_EQ(tickets.size(), 2u);
  EXPECT_EQ(tickets[0]["ticketRef"], "ZT-7");
  // A successful upload only sets synced to true; the local reference is not replaced by the
  // service's one.
  EXPECT_EQ(tickets[1]["ticketRef"], "TCK-LOCAL-070809");  // keeps its reference
  EXPECT_EQ(tickets[1]["synced"], true);

  vendor_.ClearRequests();
  // With every entry synced, a second pass sends nothing.
  UploadPendingTickets(manager_);
  EXPECT_EQ(vendor_.RequestCount(), 0u);
}

TEST_F(TicketTest, StoreThatIsNoListStartsOverAndIsSkippedByTheUpload) {
  // A store that holds an object instead of a list.
  WriteFile(DataFile(kTicketsFile), R"({"not":"a list"})");
  UploadPendingTickets(manager_);
  EXPECT_EQ(vendor_.RequestCount(), 0u);
  // The upload leaves a store that is not a list untouched.
  EXPECT_EQ(Store(kTicketsFile), Json::parse(R"({"not":"a list"})"));

  VendorDown();
  // A new submission replaces the object with a one-entry list.
  Submit(R"({"name":"Wanjiru","email":"w@b.ke","message":"Help"})");
  const Json tickets = Tickets();
  ASSERT_TRUE(tickets.is_array());
  ASSERT_EQ(tickets.size(), 1u);
  EXPECT_EQ(tickets[0]["name"], "Wanjiru");
}

TEST_F(TicketTest, TicketRoutesAnswerThroughTheHandler) {
  vendor_.Reply("POST", kTicketPath, FakeReply::Json(200, R"({"ok":true,"ticket_ref":"ZT-2"})"));
  int status = 0;
  std::string body;
  // Method, path, body and remote address are the first, second, fourth and fifth fields.
  SuiteRequest request{"POST", "/api/zanovi/support-ticket", "",
                       R"({"name":"W","email":"w@b.ke","message":"Help"})", "127.0.0.1"};
  ASSERT_TRUE(HandleSupportRoute(manager_, request, status, body));
  EXPECT_EQ(status, 200);
  EXPECT_EQ(body, R"({"ok":true,"synced":true,"ticketRef":"ZT-2"})");

  // An unparseable body is handled like an empty request: status 200 with the missing-name reply,
  // not an error status.
  request.body = "not json";
  ASSERT_TRUE(HandleSupportRoute(manager_, request, status, body));
  EXPECT_EQ(status, 200);
  EXPECT_EQ(body, R"({"ok":false,"error":"Please enter your name and describe how we can help."})");

  // False means the route is not this handler's; a GET, or a path differing only by a trailing s,
  // is not matched.
  request.method = "GET";
  EXPECT_FALSE(HandleSupportRoute(manager_, request, status, body));
  request = {"POST", "/api/zanovi/support-tickets", "", "{}", "127.0.0.1"};
  EXPECT_FALSE(HandleSupportRoute(manager_, request, status, body));
}

// ---- Error reports ----

TEST_F(TicketTest, ErrorReportFillsDefaultsAndIsSentOnce) {
  vendor_.Reply("POST", kReportPath, FakeReply::Json(200, R"({"ok":true})"));
  // Missing fields get defaults: section "workspace" and a fixed error message, while error_stack
  // is trimmed.
  const Json reply = Json::parse(SendErrorReport(
      manager_, Json::parse(R"({"error_stack":" at x ","url":"http://h/","user_agent":"UA"})")));
  EXPECT_EQ(reply["ok"], true);
  EXPECT_EQ(reply["sent"], true);
  EXPECT_EQ(reply["message"],
            "Thank you. The Zanovi support team (support@zanovi.co.ke) has been notified of this "
            "error.");
  ASSERT_EQ(vendor_.RequestCount(), 1u);
  EXPECT_EQ(vendor_.LastRequest().body,
            R"({"app_slug":"zanovi-hotel-pms","app_name":"Zanovi Stay: Hotel & Lodge",)"
            R"("app_version":"1.2.0","os":"linux64","machine_id":")" +
                manager_.MachineId() +
                R"(","section":"workspace","error_message":"Unexpected display issue",)"
                R"("error_stack":"at x","url":"http://h/","user_agent":"UA"})");
  // A report sent at once never touches the pending file.
  EXPECT_TRUE(Store(kPendingErrorReportsFile).is_null());
}

TEST_F(TicketTest, UnsentErrorReportWaitsForTheBackgroundJob) {
  VendorDown();
  // With the service down, the report is queued in the pending file and the reply says it was
  // saved locally.
  const Json reply = Json::parse(
      SendErrorReport(manager_, Json::parse(R"({"section":"rooms","error_message":"boom"})")));
  EXPECT_EQ(reply["sent"], false);
  EXPECT_EQ(reply["message"],
            "The error was saved locally. The Zanovi support team will be notified once the "
            "program is back online.");
  ASSERT_EQ(Store(kPendingErrorReportsFile).size(), 1u);

  PointVendorAt(vendor_.BaseUrl());
  vendor_.Reply("POST", kReportPath, FakeReply::Json(200, R"({"ok":true})"));
  // UploadPendingTickets also sends queued error reports, and afterwards the pending file is an
  // empty list rather than removed.
  UploadPendingTickets(manager_);
  ASSERT_EQ(vendor_.RequestCount(), 1u);
  const Json sent = Json::parse(vendor_.LastRequest().body);
  EXPECT_EQ(sent["section"], "rooms");
  EXPECT_EQ(sent["error_message"], "boom");
  EXPECT_EQ(Store(kPendingErrorReportsFile), Json::array());
}

TEST_F(TicketTest, PendingErrorReportsKeepTheNewest) {
  VendorDown();
  // Two reports past the cap drop the oldest two, "error 0" and "error 1"; each queued entry wraps
  // its report under "report".
  for (size_t i = 0; i < kMaxPendingErrorReports + 2; ++i)
    SendErrorReport(manager_, Json{{"error_message", "error " + std::to_string(i)}});
  const Json pending = Store(kPendingErrorReportsFile);
  ASSERT_EQ(pending.size(), kMaxPendingErrorReports);
  EXPECT_EQ(pending[0]["report"]["error_message"], "error 2");
}

}  // namespace
}  // namespace zanovi::testing
