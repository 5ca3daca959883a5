// Support tickets and error reports, and the background job's step that
// delivers what could not be sent at once.
#include "suite/support/tickets.h"

#include <cstddef>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/request_values.h"
#include "common/text.h"
#include "platform/clock.h"
#include "suite/integrations/outbound_http.h"
#include "suite/suite_routes.h"

namespace zanovi {

namespace {

constexpr char kMissingNameOrMessage[] = "Please enter your name and describe how we can help.";
constexpr char kMissingContact[] = "Please include your email or WhatsApp phone so we can reply.";
constexpr char kReportSent[] =
    "Thank you. The Zanovi support team (support@zanovi.co.ke) has been notified of this "
    "error.";
constexpr char kReportKept[] =
    "The error was saved locally. The Zanovi support team will be notified once the program is "
    "back online.";

// Returns the member's text with surrounding spaces removed; when TextMember finds no text, the
// fallback comes back as given, untrimmed.
std::string TrimmedText(const Json& request, std::string_view key,
                        const std::string& fallback = "") {
  const std::optional<std::string> text = TextMember(request, key);
  return text ? Trim(*text) : fallback;
}

std::string TicketUrl() { return TZanoviManager::ApiBaseUrl() + "/api/suite/support-ticket"; }
std::string ErrorReportUrl() { return TZanoviManager::ApiBaseUrl() + "/api/suite/error-report"; }

// "TCK-LOCAL-hhnnss", until the service gives the ticket its own reference.
std::string LocalTicketRef(const LocalDateTime& now) {
  // Holds only the time of day: 09:05:07 gives "TCK-LOCAL-090507".
  return Format("TCK-LOCAL-%.2d%.2d%.2d", now.hour, now.minute, now.second);
}

std::string StampMinutes(const LocalDateTime& now) {
  return Format("%.4d-%.2d-%.2d %.2d:%.2d", now.year, now.month, now.day, now.hour, now.minute);
}

std::string StampSeconds(const LocalDateTime& now) {
  return Format("%.4d-%.2d-%.2d %.2d:%.2d:%.2d", now.year, now.month, now.day, now.hour, now.minute,
                now.second);
}

// Only a JSON boolean true counts; a missing key, the string "true" or the number 1 all read as
// false.
bool IsTrue(const Json& object, const char* key) {
  const auto member = object.find(key);
  return member != object.end() && member->is_boolean() && member->get<bool>();
}

// Whether the service took the ticket, and the reference it gave it.
bool ReadTicketAnswer(const HttpResult& result, std::string& ticket_ref) {
  // A failed call or an unparsable body counts as not taken, so the ticket is stored unsynced for
  // the background job and keeps its local reference.
  if (!result.ok) return false;
  const Json answer = Json::parse(result.body, nullptr, /*allow_exceptions=*/false);
  if (answer.is_discarded()) return false;
  // A body that parses to something other than an object, such as a bare string, counts as taken,
  // with the local reference kept.
  if (!answer.is_object()) return true;
  if (!IsTrue(answer, "ok")) return false;
  const std::optional<std::string> service_ref = TextMember(answer, "ticket_ref");
  // The local reference is replaced only by a non-blank one from the service.
  if (service_ref && !IsBlank(*service_ref)) ticket_ref = *service_ref;
  return true;
}

// Sends every stored ticket not yet delivered. The web calls run without the
// lock; the store is re-read under the lock before the marks are written, so
// a ticket submitted meanwhile (always put at the front) is kept.
void UploadTickets(TZanoviManager& manager) {
  std::optional<Json> tickets;
  {
    std::lock_guard<std::mutex> guard(manager.Lock());
    // The lock is held only for this read, so the slow web calls below do not hold up new
    // submissions.
    tickets = manager.ReadJsonStore(kTicketsFile, TZanoviManager::StoreKind::kArray);
  }
  if (!tickets) return;

  // Delivered entries by their distance from the end of the list, which
  // front insertions do not change.
  std::vector<std::pair<size_t, Json>> delivered;
  // With 3 tickets, index 0 is stored as 3; after one new ticket goes in front the list has 4
  // entries, and 4 - 3 = 1 finds the same entry.
  const size_t count = tickets->size();
  for (size_t i = 0; i < count; ++i) {
    const Json& entry = (*tickets)[i];
    // Non-object entries and those already marked synced are skipped; a failed send leaves the
    // ticket unmarked for the next run.
    if (!entry.is_object() || IsTrue(entry, "synced")) continue;
    if (JsonRequest("POST", TicketUrl(), DumpJson(entry)).ok)
      delivered.emplace_back(count - i, entry);
  }
  if (delivered.empty()) return;

  std::lock_guard<std::mutex> guard(manager.Lock());
  std::optional<Json> current =
      manager.ReadJsonStore(kTicketsFile, TZanoviManager::StoreKind::kArray);
  if (!current) return;
  bool changed = false;
  for (const auto& [from_end, sent] : delivered) {
    // The list shrank meanwhile, so that position no longer exists.
    if (from_end > current->size()) continue;
    Json& entry = (*current)[current->size() - from_end];
    // The entry at that position must still equal what was sent; otherwise it was changed or
    // replaced and stays unmarked.
    if (entry != sent) continue;
    entry["synced"] = true;
    changed = true;
  }
  if (changed) manager.WriteJsonStore(kTicketsFile, *current);
}

// Sends the error reports kept while the service could not be reached; each
// delivered one leaves the list.
void UploadErrorReports(TZanoviManager& manager) {
  std::optional<Json> pending;
  {
    std::lock_guard<std::mutex> guard(manager.Lock());
    pending = manager.ReadJsonStore(kPendingErrorReportsFile, TZanoviManager::StoreKind::kArray);
  }
  if (!pending || pending->empty()) return;

  std::vector<Json> delivered;
  for (const Json& kept : *pending) {
    // An entry is sent only when it is an object holding an object member "report".
    const auto report = kept.is_object() ? kept.find("report") : kept.end();
    if (report == kept.end() || !report->is_object()) {
      delivered.push_back(kept);  // not a report: nothing to send, drop it
      continue;
    }
    // Only the inner report is posted; the savedAt stamp stays local.
    if (JsonRequest("POST", ErrorReportUrl(), DumpJson(*report)).ok) delivered.push_back(kept);
  }
  if (delivered.empty()) return;

  std::lock_guard<std::mutex> guard(manager.Lock());
  std::optional<Json> current =
      manager.ReadJsonStore(kPendingErrorReportsFile, TZanoviManager::StoreKind::kArray);
  if (!current) return;
  // Each delivered entry removes the first equal entry still stored, so two identical kept reports
  // need two deliveries before both leave the list.
  for (const Json& sent : delivered) {
    for (auto it = current->begin(); it != current->end(); ++it) {
      if (*it == sent) {
        current->erase(it);
        break;
      }
    }
  }
  manager.WriteJsonStore(kPendingErrorReportsFile, *current);
}

}  // namespace

Json BuildSupportTicket(const TZanoviManager& manager, const std::string& name,
                        const std::string& email, const std::string& phone,
                        const std::string& subject, const std::string& message) {
  Json ticket = Json::object();
  ticket["app_slug"] = manager.AppSlug();
  ticket["app_name"] = manager.ProductName();
  ticket["app_version"] = kSuiteVersion;
  ticket["os"] = kPlatformToken;
  ticket["machine_id"] = manager.MachineId();
  ticket["name"] = name;
  ticket["email"] = email;
  ticket["phone"] = phone;
  // A blank subject becomes the product name followed by " In-App Support Request".
  ticket["subject"] = subject.empty() ? manager.ProductName() + " In-App Support Request" : subject;
  ticket["message"] = message;
  return ticket;
}

Json BuildErrorReport(const TZanoviManager& manager, const Json& request) {
  Json report = Json::object();
  report["app_slug"] = manager.AppSlug();
  report["app_name"] = manager.ProductName();
  report["app_version"] = kSuiteVersion;
  report["os"] = kPlatformToken;
  report["machine_id"] = manager.MachineId();
  const std::string section = TrimmedText(request, "section");
  // A blank section and a blank error message get defaults; stack, url and user agent stay empty
  // when absent.
  report["section"] = section.empty() ? "workspace" : section;
  const std::string message = TrimmedText(request, "error_message");
  report["error_message"] = message.empty() ? "Unexpected display issue" : message;
  report["error_stack"] = TrimmedText(request, "error_stack");
  report["url"] = TrimmedText(request, "url");
  report["user_agent"] = TrimmedText(request, "user_agent");
  return report;
}

std::string SubmitSupportTicket(TZanoviManager& manager, const Json& request) {
  const std::string name = TrimmedText(request, "name");
  const std::string email = TrimmedText(request, "email");
  const std::string phone = TrimmedText(request, "phone");
  const std::string subject = TrimmedText(request, "subject");
  const std::string message = TrimmedText(request, "message");
  // Name and message are checked before contact, so a request missing all three gets the
  // name-and-message reply.
  if (name.empty() || message.empty()) return JsonErrorReply(kMissingNameOrMessage);
  if (email.empty() && phone.empty()) return JsonErrorReply(kMissingContact);

  const Json ticket = BuildSupportTicket(manager, name, email, phone, subject, message);
  // One clock reading serves both the local reference and the createdAt stamp, so both come from
  // the same moment.
  const LocalDateTime now = CurrentClock().Now();
  std::string ticket_ref = LocalTicketRef(now);
  // The ticket is sent at once without the lock; on failure it is still stored, unsynced, for
  // UploadPendingTickets.
  const bool synced =
      ReadTicketAnswer(JsonRequest("POST", TicketUrl(), DumpJson(ticket)), ticket_ref);

  Json entry = ticket;
  entry["ticketRef"] = ticket_ref;
  entry["synced"] = synced;
  entry["createdAt"] = StampMinutes(now);
  {
    std::lock_guard<std::mutex> guard(manager.Lock());
    // A store that is not a list starts over with this ticket.
    Json tickets = manager.ReadJsonStore(kTicketsFile, TZanoviManager::StoreKind::kArray)
                       .value_or(Json::array());
    // Newest first: UploadTickets finds entries by their distance from the end, which this front
    // insertion leaves unchanged.
    tickets.insert(tickets.begin(), std::move(entry));
    manager.WriteJsonStore(kTicketsFile, tickets);
  }
  // The reference is made valid UTF-8 and escaped, since it may have come from the service.
  return Format(R"({"ok":true,"synced":%s,"ticketRef":"%s"})", synced ? "true" : "false",
                JsonEscape(ToValidUtf8(ticket_ref)).c_str());
}

std::string SendErrorReport(TZanoviManager& manager, const Json& request) {
  const Json report = BuildErrorReport(manager, request);
  const bool sent = JsonRequest("POST", ErrorReportUrl(), DumpJson(report)).ok;
  if (!sent) {
    std::lock_guard<std::mutex> guard(manager.Lock());
    Json pending =
        manager.ReadJsonStore(kPendingErrorReportsFile, TZanoviManager::StoreKind::kArray)
            .value_or(Json::array());
    // Each kept entry wraps the report with the second it was saved; only the report is sent
    // later.
    pending.push_back({{"report", report}, {"savedAt", StampSeconds(CurrentClock().Now())}});
    while (pending.size() > kMaxPendingErrorReports) pending.erase(pending.begin());
    manager.WriteJsonStore(kPendingErrorReportsFile, pending);
  }
  // The reply is ok either way; sent tells whether the service got the report now or it was kept.
  Json reply = Json::object();
  reply["ok"] = true;
  reply["sent"] = sent;
  reply["message"] = sent ? kReportSent : kReportKept;
  return DumpJson(reply);
}

void UploadPendingTickets(TZanoviManager& manager) {
  // A store that cannot be read or written now is tried again at the next
  // run; the rest of the background job goes on.
  try {
    // Each step has its own catch, so a failure in the tickets store still lets the error reports
    // go.
    UploadTickets(manager);
  } catch (...) {
  }
  try {
    UploadErrorReports(manager);
  } catch (...) {
  }
}

}  // namespace zanovi
