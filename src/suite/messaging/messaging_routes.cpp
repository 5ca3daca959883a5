// Messaging: the routes under "/api/zanovi/" and the provider request.
#include "common/text.h"
#include "suite/messaging/internal/senders.h"
#include "suite/messaging/messaging.h"
#include "suite/suite_routes.h"
#include "suite/support/tickets.h"

namespace zanovi {
namespace {

// Where the vendor reads provider requests from people who left no e-mail
// address of their own.
constexpr char kProviderRequestInbox[] = "providers@zanovi.co.ke";
// The reply when providerName is missing or blank after trimming; RequestProvider answers it with
// status 422.
constexpr char kProviderNameMissing[] =
    R"({"ok":false,"error":"Enter the provider name you would like us to add."})";

}  // namespace

std::string RequestProvider(TZanoviManager& manager, const Json& request, int& status) {
  using messaging::TrimmedText;
  std::string channel = TrimmedText(request, "channel");
  // A missing or blank channel becomes "SMS", so the subject and message always name a channel.
  if (channel.empty()) channel = "SMS";
  const std::string provider_name = TrimmedText(request, "providerName");
  const std::string country = TrimmedText(request, "country");
  const std::string contact = TrimmedText(request, "contact");
  const std::string notes = TrimmedText(request, "notes");
  if (provider_name.empty()) {
    status = 422;
    return kProviderNameMissing;
  }
  std::string business_name = TrimmedText(request, "businessName");
  // Without a business name, the ticket carries the product name followed by " User".
  if (business_name.empty()) business_name = manager.ProductName() + " User";

  Json ticket = Json::object();
  ticket["name"] = business_name;
  ticket["phone"] = contact;
  // The contact counts as an e-mail address only if it contains "@". A phone number or an empty
  // contact sends the ticket's e-mail to the vendor inbox instead. The contact still goes into the
  // phone field either way.
  ticket["email"] = Contains(contact, "@") ? contact : kProviderRequestInbox;
  std::string subject = "[PROVIDER REQUEST] " + channel + ": " + provider_name;
  if (!country.empty()) subject += " (" + country + ")";
  ticket["subject"] = subject;
  // Empty parts stay in the message as empty labels, for example " | Region:  | Contact: ".
  ticket["message"] = "Channel: " + channel + " | Provider: " + provider_name +
                      " | Region: " + country + " | Contact: " + contact + " | Notes: " + notes;
  // Status is 200 whatever the ticket reply says, because SubmitSupportTicket is not given status.
  status = 200;
  return SubmitSupportTicket(manager, ticket);
}

// True when the request was one of the three messaging routes, with body and status set by its
// handler. False leaves body and status untouched.
bool HandleMessagingRoute(TZanoviManager& manager, const SuiteRequest& request, int& status,
                          std::string& body) {
  // A GET or any other method on these paths is also reported as not handled.
  if (request.method != "POST") return false;
  if (request.path == "/api/zanovi/sms/send") {
    body = SendBulkSms(manager, SuiteRequestObject(request.body), status);
  } else if (request.path == "/api/zanovi/messaging/send") {
    body = SendMessage(manager, SuiteRequestObject(request.body), status);
  } else if (request.path == "/api/zanovi/provider-request") {
    body = RequestProvider(manager, SuiteRequestObject(request.body), status);
  } else {
    return false;
  }
  return true;
}

}  // namespace zanovi
