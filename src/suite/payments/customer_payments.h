// Customer payments into the property's own merchant accounts: an M-Pesa
// prompt on the guest's phone through Paystack (with Paystack's checkout link
// as fallback), and PayPal checkout orders in US dollars. The program only
// starts a payment and answers the verify calls the page polls; the page
// records a confirmed payment on the folio itself.
//
// Thread-safe: the handlers run on connection threads. Each reads the
// merchant settings from the integrations store under the manager lock and
// releases it before any web call. Secrets go only into the Authorization
// header of the gateway calls, never into a reply or an error text.
#pragma once

#include <string>

#include "common/json.h"

namespace zanovi {

class TZanoviManager;

// ---- Paystack ----

// POST /api/zanovi/customer-paystack/charge. Request keys: "amount" (KES),
// "phone", "email", "description", "hostedOnly". Sends an M-Pesa charge
// when a phone is given and hostedOnly is not true; falls back to a hosted
// checkout link. Sets status to 422 (no secret key, no amount) or 502 (the
// gateway refused both).
std::string StartPaystackCharge(TZanoviManager& manager, const Json& request, int& status);

// GET /api/zanovi/customer-paystack/verify?reference=... The reference as
// it stands in the query (not percent-decoded); it is percent-encoded into
// the gateway's path. Network or gateway trouble answers "pending".
std::string VerifyPaystackPayment(TZanoviManager& manager, const std::string& reference,
                                  int& status);

// "MERCH_" + local time "yyyymmddhhnnss" + "_" + a random number 100..998.
std::string MakePaystackReference();

// ---- PayPal ----

struct PayPalToken {
  bool ok = false;
  std::string base_url;  // the live or sandbox REST base, no trailing "/"
  std::string access_token;
  std::string error;  // a fixed message; never carries a credential
};

// Client-credentials grant at the live REST host, or at the sandbox host
// when the trimmed mode is "sandbox" in any letter case.
PayPalToken ObtainPayPalToken(const std::string& client_id, const std::string& secret,
                              const std::string& mode);

// POST /api/zanovi/customer-paypal/create. Request keys: "amountUsd",
// "description", "openBrowser". Creates a CAPTURE order and answers its
// approval link, opened in the default browser when openBrowser is true.
std::string CreatePayPalOrder(TZanoviManager& manager, const Json& request, int& status);

// GET /api/zanovi/customer-paypal/verify?orderId=... Captures an approved
// order (so the first verify that finds it approved completes it); network
// or gateway trouble answers "pending".
std::string VerifyPayPalOrder(TZanoviManager& manager, const std::string& order_id, int& status);

}  // namespace zanovi
