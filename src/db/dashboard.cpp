// The dashboard figures: room counts, stays, revenue with the taxes it
// contains, collections by payment mode, ADR and RevPAR.
#include "db/hotel_pms_db.h"

namespace zanovi {

void THotelPmsDB::GetDashboardStats(TDashboardStats& stats) {
  stats = TDashboardStats{};
  const std::string today = TodayText();

  {
    auto rooms = OpenQuery(
        "SELECT   COUNT(*) AS total_rooms,   COALESCE(SUM(CASE WHEN status = 'AVAILABLE' THEN 1 "
        "ELSE 0 END), 0) AS avail_rooms,   COALESCE(SUM(CASE WHEN status = 'OCCUPIED' THEN 1 ELSE "
        "0 END), 0) AS occ_rooms,   COALESCE(SUM(CASE WHEN status = 'DIRTY' THEN 1 ELSE 0 END), "
        "0) AS dirty_rooms,   COALESCE(SUM(CASE WHEN status = 'MAINTENANCE' THEN 1 ELSE 0 END), "
        "0) AS maint_rooms FROM rooms;");
    if (!rooms.Eof()) {
      stats.totalRooms = rooms.Int("total_rooms");
      stats.availableRooms = rooms.Int("avail_rooms");
      stats.occupiedRooms = rooms.Int("occ_rooms");
      stats.dirtyRooms = rooms.Int("dirty_rooms");
      stats.maintenanceRooms = rooms.Int("maint_rooms");
    }
  }
  if (stats.totalRooms > 0)
    stats.occupancyPct = RoundMoney(stats.occupiedRooms * 100.0 / stats.totalRooms);

  {
    auto guests = OpenQuery("SELECT COUNT(*) AS cnt FROM guests;");
    if (!guests.Eof()) stats.guestCount = guests.Int("cnt");
  }

  {
    sql::Statement bookings = Prepare(
        "SELECT "
        "COALESCE(SUM(CASE WHEN status = 'CHECKED_IN' THEN 1 ELSE 0 END), 0) AS active_cnt, "
        "COALESCE(SUM(CASE WHEN status = 'RESERVED' THEN 1 ELSE 0 END), 0) AS res_cnt, "
        "COALESCE(SUM(CASE WHEN status = 'CHECKED_OUT' THEN 1 ELSE 0 END), 0) AS out_cnt, "
        "COALESCE(SUM(CASE WHEN status = 'CHECKED_IN' AND check_out_date <= :today THEN 1 ELSE 0 "
        "END), 0) AS due_cnt, "
        "COALESCE(SUM(CASE WHEN status <> 'CANCELLED' THEN room_total_kes ELSE 0 END), 0) AS "
        "room_rev, "
        "COALESCE(SUM(CASE WHEN status <> 'CANCELLED' THEN extras_total_kes ELSE 0 END), 0) AS "
        "ext_rev, "
        "COALESCE(SUM(CASE WHEN status <> 'CANCELLED' THEN gross_total_kes ELSE 0 END), 0) AS "
        "gross_rev, "
        "COALESCE(SUM(CASE WHEN status <> 'CANCELLED' THEN paid_total_kes ELSE 0 END), 0) AS "
        "paid_tot, "
        "COALESCE(SUM(CASE WHEN status <> 'CANCELLED' AND balance_due_kes > :no_money THEN "
        "balance_due_kes ELSE 0 END), 0) AS open_bal, "
        "COALESCE(SUM(CASE WHEN status <> 'CANCELLED' THEN vat_amount_kes ELSE 0 END), 0) AS "
        "vat_tot, "
        "COALESCE(SUM(CASE WHEN status <> 'CANCELLED' THEN levy_amount_kes ELSE 0 END), 0) AS "
        "levy_tot, "
        "COALESCE(SUM(CASE WHEN status <> 'CANCELLED' THEN nights ELSE 0 END), 0) AS nights_sold "
        "FROM bookings;");
    bookings.Bind(":today", today).Bind(":no_money", kCentTolerance);
    bookings.Step();
    if (!bookings.Eof()) {
      stats.activeStaysCount = bookings.Int("active_cnt");
      stats.reservedCount = bookings.Int("res_cnt");
      stats.checkedOutCount = bookings.Int("out_cnt");
      stats.checkoutsDueTodayCount = bookings.Int("due_cnt");
      stats.roomRevenueKES = RoundMoney(bookings.Real("room_rev"));
      stats.extrasRevenueKES = RoundMoney(bookings.Real("ext_rev"));
      stats.grossRevenueKES = RoundMoney(bookings.Real("gross_rev"));
      stats.totalPaidKES = RoundMoney(bookings.Real("paid_tot"));
      stats.openFoliosBalanceKES = RoundMoney(bookings.Real("open_bal"));
      stats.totalVatKES = RoundMoney(bookings.Real("vat_tot"));
      stats.totalLevyKES = RoundMoney(bookings.Real("levy_tot"));
      stats.totalRoomNightsSold = bookings.Int("nights_sold");
    }
  }
  if (stats.totalRoomNightsSold >= 1)
    stats.adrKES = RoundMoney(stats.roomRevenueKES / stats.totalRoomNightsSold);
  if (stats.totalRooms >= 1) stats.revParKES = RoundMoney(stats.roomRevenueKES / stats.totalRooms);

  auto collections = OpenQuery(
      "SELECT   COALESCE(SUM(CASE WHEN payment_mode = 'M-Pesa' THEN amount_kes ELSE 0 END), 0) AS "
      "mpesa_tot,   COALESCE(SUM(CASE WHEN payment_mode = 'Cash' THEN amount_kes ELSE 0 END), 0) "
      "AS cash_tot,   COALESCE(SUM(CASE WHEN payment_mode NOT IN ('M-Pesa', 'Cash') THEN "
      "amount_kes ELSE 0 END), 0) AS other_tot FROM folio_payments;");
  if (!collections.Eof()) {
    stats.mpesaCollectedKES = RoundMoney(collections.Real("mpesa_tot"));
    stats.cashCollectedKES = RoundMoney(collections.Real("cash_tot"));
    stats.cardBankCollectedKES = RoundMoney(collections.Real("other_tot"));
  }
}

}  // namespace zanovi
