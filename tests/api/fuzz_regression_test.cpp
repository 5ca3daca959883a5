// Inputs the fuzz targets (tests/fuzz) found, kept as tests of the dispatch.
#include <gtest/gtest.h>

#include <string>

#include "api/api_thread.h"
#include "db/hotel_pms_db.h"
#include "support/temp_dir.h"

namespace zanovi {
namespace {

// A body nested a million deep (4 MB, within the route limit) is refused
// with the JSON error reply; reading it once crashed the program, since
// copying such a value recurses once per level.
TEST(ApiFuzzRegressionTest, DeeplyNestedBodyGetsTheErrorReply) {
  testing::TempDir dir;
  THotelPmsDB store((dir / "data" / "hotel_pms.sqlite3").string());
  THotelPmsApiThread service(store, dir.folder(), 19023,
                             [](const ApiRequest&, ApiReply&) { return false; });
  const size_t depth = 1000000;
  for (const char* path : {"/api/room", "/api/guest", "/api/folio-pay"}) {
    SCOPED_TRACE(path);
    ApiRequest request;
    request.method = "POST";
    request.path = path;
    request.body = R"({"roomNo":"101","notes":)" + std::string(depth, '[') +
                   std::string(depth, ']') + "}";
    ApiReply reply;
    service.HandleRequest(request, reply);
    EXPECT_EQ(reply.status, 500);
    EXPECT_EQ(reply.body, R"({"ok":false,"error":"Request body is nested too deeply."})");
  }
}

}  // namespace
}  // namespace zanovi
