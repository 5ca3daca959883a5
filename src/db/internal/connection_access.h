// The store's own SQLite connection, for tests that must act on that very
// connection: temporary triggers that make a write fail, a lowered length
// limit, rows written beside the store's operations. Code of the program uses
// the store's operations instead.
#pragma once

#include "db/hotel_pms_db.h"

namespace zanovi::internal {

class StoreConnectionAccess {
 public:
  static sqlite3* Connection(THotelPmsDB& store) { return store.db_; }
};

}  // namespace zanovi::internal
