// Three small stores of the suite, each a JSON file in the data folder:
// the business profile "zanovi_business.json" (free-form text details), the
// customer book "zanovi_customers.json" (regulars for quick recall, newest
// save first) and the notification log "zanovi_notifications.json" (the last
// 25 alerts, newest first), with their endpoints and the desktop notification.
#pragma once

#include <string>

#include "common/json.h"

namespace zanovi {

class TZanoviManager;

inline constexpr char kBusinessProfileFile[] = "zanovi_business.json";
inline constexpr char kCustomersFile[] = "zanovi_customers.json";
inline constexpr char kNotificationsFile[] = "zanovi_notifications.json";
inline constexpr size_t kMaxNotifications = 25;
// How long the desktop notification may take to show, in milliseconds.
inline constexpr int kNotifyTimeoutMs = 4500;

// ---- Business profile ----

// The stored profile; an empty object when missing. Takes no lock (writes
// replace the file in one step).
Json LoadBusinessProfile(const TZanoviManager& manager);

// GET and POST /api/zanovi/business-profile. "POST" saves: every member of
// the request becomes a profile member of the same name holding its trimmed
// text ("" for a value that is not text); other members are kept. The
// session token member "_znvToken" is never stored. Runs under the manager
// lock. Replies {"ok":true,"profile":{...}} (+ "message" on a save).
std::string HandleBusinessProfile(TZanoviManager& manager, const std::string& method,
                                  const Json& request);

// ---- Customer book ----

// The stored list; empty when missing. Takes no lock.
Json LoadCustomers(const TZanoviManager& manager);

// GET, POST and DELETE /api/zanovi/customers. GET lists; DELETE, or a POST
// whose "action" is "delete", removes the customer whose id is the query's
// "id" (else the request's "id"); any other POST saves the customer to the
// front of the book, replacing the entry with its id and any entry with the
// same name and phone. A save without a name sets status 422. Runs under the
// manager lock.
std::string HandleCustomers(TZanoviManager& manager, const std::string& method,
                            const std::string& query_text, const Json& request, int& status);

// ---- Notifications ----

// The log, newest first; empty when missing. Takes no lock.
Json LoadNotifications(const TZanoviManager& manager);

// Adds an entry to the front of the notification log (local time now),
// keeping the newest 25. Takes the manager lock.
void AppendNotification(TZanoviManager& manager, const std::string& title, const std::string& body,
                        const std::string& kind);

// Logs the notification and shows it on the desktop when notifications are
// switched on in the integrations store or `force` is set. A blank title
// becomes the product name; a blank body does nothing. True only when the
// desktop showed it: with no desktop session, no notify-send, a failure or
// a run longer than 4.5 s the entry is still logged and the result is false.
// Takes the manager lock twice, briefly; notify-send runs without it.
bool Notify(TZanoviManager& manager, const std::string& title, const std::string& body,
            bool force = false, const std::string& kind = "info");

// POST /api/zanovi/notify.
std::string HandleNotify(TZanoviManager& manager, const Json& request);

}  // namespace zanovi
