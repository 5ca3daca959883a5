// Copies a result row into a record, column by column (names as in the
// tables). Shared by the operations that read one record and the listings.
#pragma once

#include "db/records.h"
#include "db/sqlite.h"

namespace zanovi::internal {

void ReadRoomRow(const sql::Statement& row, TRoomRecord& room);
void ReadGuestRow(const sql::Statement& row, TGuestRecord& guest);
// The booking's own columns; its charge and payment lists are left alone.
void ReadBookingRow(const sql::Statement& row, TBookingRecord& booking);
void ReadChargeRow(const sql::Statement& row, TFolioChargeRecord& charge);
void ReadPaymentRow(const sql::Statement& row, TFolioPaymentRecord& payment);

}  // namespace zanovi::internal
