// The room register with its housekeeping guards, and the guest directory keyed
// by national ID or passport number.
#include "common/text.h"
#include "db/hotel_pms_db.h"
#include "db/internal/row_readers.h"
#include "db/internal/store_limits.h"
#include "db/internal/store_lookups.h"

namespace zanovi {

namespace {

// Trims the text and returns the fallback when nothing remains, so "   " with "Kenyan" gives
// "Kenyan", while " Swahili " gives "Swahili".
std::string OrDefault(std::string_view text, const char* fallback) {
  std::string trimmed = Trim(text);
  return trimmed.empty() ? std::string(fallback) : trimmed;
}

}  // namespace

// ---- Rooms and housekeeping ----

bool THotelPmsDB::GetRoom(int room_id, TRoomRecord& room) {
  // Clears the record first, so on a miss the caller gets a default-constructed room rather than
  // stale values from an earlier call; false means no row has that id.
  room = TRoomRecord{};
  sql::Statement query = Prepare("SELECT * FROM rooms WHERE id = :id;");
  query.Bind(":id", room_id);
  if (!query.Step()) return false;
  internal::ReadRoomRow(query, room);
  return true;
}

// A positive request.id edits that room; otherwise the cleaned room number decides between editing
// the room already holding that number and inserting a new one. On rejection saved_room_id stays 0
// and error holds the message shown to the user.
bool THotelPmsDB::SaveRoom(const TRoomRequest& request, int& saved_room_id, std::string& error) {
  const int room_id = request.id;
  const double nightly_rate = request.nightly_rate;
  saved_room_id = 0;
  error.clear();
  WriteScope scope(*this);
  // Called inside the write scope and before lookups_ is asked below whether stored room numbers
  // are upper case.
  RevalidateCaches();

  const std::string number = SanitizeCode(request.room_no, true);
  if (number.empty()) {
    error = "Room / Suite / Cottage number is required.";
    return false;
  }
  // Zero, negative and near-zero rates up to kCentTolerance are all rejected before the range
  // check.
  if (nightly_rate <= kCentTolerance) {
    error = "Nightly rate must be greater than KES 0.00.";
    return false;
  }
  if (internal::AmountOutOfRange(nightly_rate)) {
    error = internal::kAmountTooLarge;
    return false;
  }
  // Blank category and wing fall back to fixed defaults, so the stored columns are never empty
  // strings.
  const std::string room_category = OrDefault(request.category, "Standard Room");
  const std::string wing = OrDefault(request.floor_wing, "Ground Floor");
  std::string new_status = NormalizeRoomStatus(request.status);
  if (new_status == "OCCUPIED") new_status = "AVAILABLE";  // only a check-in occupies a room

  int target_id = 0;
  std::string current_status;
  // With an explicit id the status is read so an occupied room can be kept occupied below; the
  // number in the request may differ from the stored one, which renames the room.
  if (room_id > 0) {
    target_id = room_id;
    sql::Statement current = Prepare("SELECT status FROM rooms WHERE id = :id;");
    current.Bind(":id", room_id);
    if (current.Step()) current_status = current.Text("status");
  } else {
    // Room numbers are matched ignoring case; while every stored number is
    // upper case the UNIQUE index answers the same question.
    sql::Statement existing =
        Prepare(lookups_->ColumnIsUpperCase("rooms", "room_no")
                    ? "SELECT id, status FROM rooms WHERE room_no = :rn LIMIT 1;"
                    : "SELECT id, status FROM rooms WHERE UPPER(room_no) = :rn "
                      "LIMIT 1;");
    existing.Bind(":rn", number);
    // No match leaves target_id at 0, so the request is treated as a new room even though it
    // carried no id.
    if (existing.Step()) {
      target_id = existing.Int("id");
      current_status = existing.Text("status");
    }
  }

  if (target_id < 1) {
    sql::Statement insert = Prepare(
        "INSERT INTO rooms (room_no, category, floor_wing, nightly_rate_kes, status, notes, "
        "created_at) VALUES (:rn, :cat, :fl, :rt, :st, :nt, :ca);");
    insert.Bind(":rn", number)
        .Bind(":cat", room_category)
        .Bind(":fl", wing)
        .Bind(":rt", RoundMoney(nightly_rate))
        .Bind(":st", new_status)
        .Bind(":nt", Trim(request.notes))
        .Bind(":ca", NowTimeStamp());
    insert.Execute();
    // The row id is read right after the insert and before Commit, on the same connection.
    const int64_t new_id = LastInsertRowId();
    scope.Commit();
    saved_room_id = static_cast<int>(new_id);
    // A row id that does not fit a positive int reports failure even though the row was committed.
    return saved_room_id > 0;
  }

  // An occupied room keeps its status through an edit; check-out releases it.
  if (current_status == "OCCUPIED") new_status = "OCCUPIED";
  // Rewrites every editable column, including room_no; created_at is left as first stored.
  sql::Statement update = Prepare(
      "UPDATE rooms SET room_no = :rn, category = :cat, floor_wing = :fl, "
      "nightly_rate_kes = :rt, status = :st, notes = :nt WHERE id = :id;");
  update.Bind(":rn", number)
      .Bind(":cat", room_category)
      .Bind(":fl", wing)
      .Bind(":rt", RoundMoney(nightly_rate))
      .Bind(":st", new_status)
      .Bind(":nt", Trim(request.notes))
      .Bind(":id", target_id);
  update.Execute();
  scope.Commit();
  saved_room_id = target_id;
  return true;
}

// Housekeeping status change. OCCUPIED is refused outright, and any change is refused while a
// CHECKED_IN booking sits in the room; stored_status receives the normalized value only on
// success.
bool THotelPmsDB::SetRoomStatus(int room_id, std::string_view status, std::string& stored_status,
                                std::string& error) {
  stored_status.clear();
  error.clear();
  // Every early return below leaves the scope without Commit, so nothing is written unless the
  // update runs.
  WriteScope scope(*this);

  TRoomRecord room;
  if (!GetRoom(room_id, room)) {
    error = "Room not found.";
    return false;
  }
  const std::string new_status = NormalizeRoomStatus(status);
  if (new_status == "OCCUPIED") {
    error = "Rooms become Occupied automatically upon Guest Check-In.";
    return false;
  }
  std::string folio_no;
  // Passing 0 as the excluded booking id means every checked-in booking of the room trips the
  // guard.
  if (FindActiveStayInRoom(room_id, 0, folio_no)) {
    error = Format(
        "OCCUPIED ROOM GUARD: Room %s has an active checked-in guest (%s). Please check out the "
        "guest first.",
        room.room_no.c_str(), folio_no.c_str());
    return false;
  }
  sql::Statement update = Prepare("UPDATE rooms SET status = :st WHERE id = :id;");
  update.Bind(":st", new_status).Bind(":id", room_id);
  update.Execute();
  scope.Commit();
  stored_status = new_status;
  return true;
}

// Returns the folio of a CHECKED_IN booking in the room other than exclude_booking_id; with LIMIT
// 1 only one folio is reported when several match.
bool THotelPmsDB::FindActiveStayInRoom(int room_id, int exclude_booking_id, std::string& folio_no) {
  folio_no.clear();
  sql::Statement query = Prepare(
      "SELECT folio_no FROM bookings WHERE room_id = :rid AND status = "
      "'CHECKED_IN' AND id <> :exid LIMIT 1;");
  query.Bind(":rid", room_id).Bind(":exid", exclude_booking_id);
  if (!query.Step()) return false;
  folio_no = query.Text("folio_no");
  return true;
}

// ---- Guests ----

bool THotelPmsDB::GetGuest(int guest_id, TGuestRecord& guest) {
  // Same contract as GetRoom: reset first, false when no guest has that id.
  guest = TGuestRecord{};
  sql::Statement query = Prepare("SELECT * FROM guests WHERE id = :id;");
  query.Bind(":id", guest_id);
  if (!query.Step()) return false;
  internal::ReadGuestRow(query, guest);
  return true;
}

// Finds a guest by cleaned document number and inserts or updates them; count_stay adds one to the
// stored stay_count. The result is re-read from the table, so guest reflects the stored row, not
// the request.
bool THotelPmsDB::UpsertGuestByIdNumber(const TGuestRequest& request, bool count_stay,
                                        TGuestRecord& guest, std::string& error) {
  guest = TGuestRecord{};
  error.clear();
  WriteScope scope(*this);
  RevalidateCaches();

  const std::string name = Trim(request.full_name);
  if (name.empty()) {
    error = "Guest full name is required.";
    return false;
  }
  const std::string id_no = SanitizeCode(request.id_passport_no, true);
  if (id_no.empty()) {
    error = "Guest National ID or Passport number is required.";
    return false;
  }
  const std::string phone_no = NormalizePhone(request.phone);
  // A blank nationality is stored as "Kenyan" on both insert and update.
  const std::string nation = OrDefault(request.nationality, "Kenyan");
  const std::string time_stamp = NowTimeStamp();

  int existing_id = 0;
  int stay_count = 0;
  {
    // ID numbers are matched ignoring case; while every stored number is upper
    // case the UNIQUE index answers the same question.
    sql::Statement lookup = Prepare(
        lookups_->ColumnIsUpperCase("guests", "id_passport_no")
            ? "SELECT id, stay_count FROM guests WHERE id_passport_no = :idn LIMIT 1;"
            : "SELECT id, stay_count FROM guests WHERE UPPER(id_passport_no) = :idn LIMIT 1;");
    lookup.Bind(":idn", id_no);
    if (lookup.Step()) {
      existing_id = lookup.Int("id");
      stay_count = lookup.Int("stay_count");
    }
  }
  // Example: an existing guest with stay_count 3 is written back with 4 when count_stay is true,
  // and 3 otherwise; a new guest starts at 1 or 0.
  if (count_stay) stay_count += 1;

  int guest_id = existing_id;
  // existing_id 0 means the lookup found no guest with this document number.
  if (existing_id == 0) {
    sql::Statement insert = Prepare(
        "INSERT INTO guests (full_name, id_passport_no, phone, email, nationality, stay_count, "
        "notes, created_at) VALUES (:fn, :idn, :ph, :em, :nat, :sc, :nt, :ca);");
    insert.Bind(":fn", name)
        .Bind(":idn", id_no)
        .Bind(":ph", phone_no)
        .Bind(":em", Trim(request.email))
        .Bind(":nat", nation)
        .Bind(":sc", stay_count)
        .Bind(":nt", Trim(request.notes))
        .Bind(":ca", time_stamp);
    insert.Execute();
    guest_id = static_cast<int>(LastInsertRowId());
  } else {
    // Name, nationality and stay count always follow the latest booking; phone,
    // e-mail and notes are kept when the new value is empty.
    sql::Statement update = Prepare(
        "UPDATE guests SET full_name = :fn, phone = CASE WHEN :ph <> '' THEN :ph ELSE phone END, "
        "email = CASE WHEN :em <> '' THEN :em ELSE email END, nationality = :nat, "
        "stay_count = :sc, notes = CASE WHEN :nt <> '' THEN :nt ELSE notes END WHERE id = :id;");
    // The same trimmed values feed both the CASE tests and the assignments, so a blank phone,
    // e-mail or notes leaves the stored value, and the name is overwritten even if it differs.
    update.Bind(":fn", name)
        .Bind(":ph", phone_no)
        .Bind(":em", Trim(request.email))
        .Bind(":nat", nation)
        .Bind(":sc", stay_count)
        .Bind(":nt", Trim(request.notes))
        .Bind(":id", existing_id);
    update.Execute();
  }
  // Committed before the re-read; a false return here means the write stood but the row could not
  // be read back.
  scope.Commit();
  return GetGuest(guest_id, guest);
}

// Without an id it delegates to UpsertGuestByIdNumber with count_stay false, so adding a guest
// never changes a stay count; with an id it rewrites the named guest directly.
bool THotelPmsDB::SaveGuest(const TGuestRequest& request, int& saved_guest_id, std::string& error) {
  const int guest_id = request.id;
  saved_guest_id = 0;
  error.clear();
  if (guest_id <= 0) {
    // Adding a guest whose document number exists edits that guest.
    TGuestRecord saved;
    if (!UpsertGuestByIdNumber(request, false, saved, error)) return false;
    saved_guest_id = saved.id;
    return true;
  }

  // This path validates inside the scope; returning on a blank name or number leaves it
  // uncommitted.
  WriteScope scope(*this);
  const std::string name = Trim(request.full_name);
  const std::string id_no = SanitizeCode(request.id_passport_no, true);
  if (name.empty()) {
    error = "Guest full name is required.";
    return false;
  }
  if (id_no.empty()) {
    error = "Guest National ID or Passport number is required.";
    return false;
  }
  // Editing by id replaces phone, e-mail and notes even with empty values.
  sql::Statement update = Prepare(
      "UPDATE guests SET full_name = :fn, id_passport_no = :idn, phone = :ph, "
      "email = :em, nationality = :nat, notes = :nt WHERE id = :id;");
  // The document number is rewritten too, so an edit by id can change it; stay_count and
  // created_at are not touched.
  update.Bind(":fn", name)
      .Bind(":idn", id_no)
      .Bind(":ph", NormalizePhone(request.phone))
      .Bind(":em", Trim(request.email))
      .Bind(":nat", OrDefault(request.nationality, "Kenyan"))
      .Bind(":nt", Trim(request.notes))
      .Bind(":id", guest_id);
  update.Execute();
  scope.Commit();
  saved_guest_id = guest_id;
  return true;
}

}  // namespace zanovi
