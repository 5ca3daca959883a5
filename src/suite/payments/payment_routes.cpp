// Customer payments: the routes under "/api/zanovi/".
#include "suite/payments/customer_payments.h"
#include "suite/suite_routes.h"

namespace zanovi {

// Matches exact method and path pairs. When none matches, it returns false and leaves status and
// body untouched. The verify routes pass the raw query parameter from SuiteQueryParam, and the
// POST routes pass the body as parsed by SuiteRequestObject.
bool HandlePaymentRoute(TZanoviManager& manager, const SuiteRequest& request, int& status,
                        std::string& body) {
  const std::string& method = request.method;
  const std::string& path = request.path;
  if (method == "GET" && path == "/api/zanovi/customer-paystack/verify") {
    body = VerifyPaystackPayment(manager, SuiteQueryParam(request.query_text, "reference"), status);
  } else if (method == "GET" && path == "/api/zanovi/customer-paypal/verify") {
    body = VerifyPayPalOrder(manager, SuiteQueryParam(request.query_text, "orderId"), status);
  } else if (method == "POST" && path == "/api/zanovi/customer-paystack/charge") {
    body = StartPaystackCharge(manager, SuiteRequestObject(request.body), status);
  } else if (method == "POST" && path == "/api/zanovi/customer-paypal/create") {
    body = CreatePayPalOrder(manager, SuiteRequestObject(request.body), status);
  } else {
    return false;
  }
  return true;
}

}  // namespace zanovi
