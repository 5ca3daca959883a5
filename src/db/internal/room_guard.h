// The room-readiness guard of a check-in, shared by the operations that put a
// guest into a room.
#pragma once

#include <string>

#include "db/hotel_pms_db.h"

namespace zanovi::internal {

// Whether a guest may be put into the room now: not occupied (by status, or by
// a checked-in stay other than `exclude_booking_id`), not under maintenance,
// not dirty; checked in this order, with the walk-in's refusals.
bool RoomReadyForWalkIn(THotelPmsDB& store, const TRoomRecord& room, int exclude_booking_id,
                        std::string& error);

}  // namespace zanovi::internal
