// Provider requests become support tickets to the vendor.
#include <gtest/gtest.h>

#include "suite/messaging/messaging.h"
#include "suite/messaging/messaging_fixture.h"

namespace zanovi {
namespace {

using testing::FakeReply;

// Adds Ask, which calls RequestProvider in-process the way Bulk and Single call the send routes.
class ProviderRequestTest : public testing::MessagingFixture {
 protected:
  testing::MessagingReply Ask(const Json& request) {
    // Bulk and Single start their status at 200, but this one starts at 0. The 200 checked below
    // must therefore be set by RequestProvider itself.
    int status = 0;
    std::string text = RequestProvider(manager_, request, status);
    return Reply(status, std::move(text));
  }
};

TEST_F(ProviderRequestTest, FilesATicketAndReturnsItsReply) {
  // The path starts with /vendor because the fixture points ZANOVI_API_BASE at that part of the
  // fake.
  service_.Reply("POST", "/vendor/api/suite/support-ticket",
                 FakeReply::Json(200, R"({"ok":true,"ticket_ref":"TCK-2025-0042"})"));
  struct Case {
    const char* name;
    Json request;
    const char* name_sent;
    const char* email;
    const char* subject;
    const char* message;
  };
  // The first row shows providerName trimmed (" Infobip " becomes "Infobip") and the region in
  // parentheses. The second shows the defaults. The channel falls back to SMS and the name and
  // email fall back to fixed values. An absent region leaves "Region:  |" with two spaces and
  // drops the parentheses from the subject, and absent notes end the message at "Notes:".
  const Case kCases[] = {
      {"all given",
       {{"channel", "WhatsApp"},
        {"providerName", " Infobip "},
        {"country", "Uganda"},
        {"contact", "ops@lodge.ug"},
        {"notes", "Bulk too"},
        {"businessName", "Nile Lodge"}},
       "Nile Lodge",
       "ops@lodge.ug",
       "[PROVIDER REQUEST] WhatsApp: Infobip (Uganda)",
       "Channel: WhatsApp | Provider: Infobip | Region: Uganda | Contact: ops@lodge.ug | Notes: "
       "Bulk too"},
      {"defaults, phone contact",
       {{"providerName", "Safaricom"}, {"contact", "0712345678"}},
       "Zanovi Stay: Hotel & Lodge User",
       "providers@zanovi.co.ke",
       "[PROVIDER REQUEST] SMS: Safaricom",
       "Channel: SMS | Provider: Safaricom | Region:  | Contact: 0712345678 | Notes:"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const testing::MessagingReply reply = Ask(c.request);
    EXPECT_EQ(reply.status, 200);
    // The vendor's ticket_ref comes back renamed to ticketRef, next to ok and synced.
    EXPECT_EQ(reply.text, R"({"ok":true,"synced":true,"ticketRef":"TCK-2025-0042"})");
    // LastRequest is the ticket just filed for this case, because each case files exactly one.
    const Json ticket = Json::parse(service_.LastRequest().body);
    EXPECT_EQ(ticket["name"], c.name_sent);
    EXPECT_EQ(ticket["email"], c.email);
    EXPECT_EQ(ticket["subject"], c.subject);
    EXPECT_EQ(ticket["message"], c.message);
  }
}

TEST_F(ProviderRequestTest, ProviderNameIsRequired) {
  // A name made only of spaces counts as missing; a request count of zero shows that no ticket was
  // filed.
  const testing::MessagingReply reply = Ask({{"providerName", "  "}, {"contact", "a@b.c"}});
  EXPECT_EQ(reply.status, 422);
  EXPECT_EQ(reply.text,
            R"({"ok":false,"error":"Enter the provider name you would like us to add."})");
  EXPECT_EQ(service_.RequestCount(), 0u);
}

}  // namespace
}  // namespace zanovi
