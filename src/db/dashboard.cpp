// The dashboard figures: room counts, stays, revenue with the taxes it
// contains, collections by payment mode, ADR and RevPAR. The sums come from
// the store's running totals (internal/store_totals), which its own writes
// keep current; the ratios are derived here.
#include "db/hotel_pms_db.h"
#include "db/internal/store_lookups.h"

namespace zanovi {

void THotelPmsDB::GetDashboardStats(TDashboardStats& stats) {
  stats = TDashboardStats{};
  RevalidateCaches();
  lookups_->Totals().Figures(TodayText(), stats);

  if (stats.totalRooms > 0)
    stats.occupancyPct = RoundMoney(stats.occupiedRooms * 100.0 / stats.totalRooms);
  if (stats.totalRoomNightsSold >= 1)
    stats.adrKES = RoundMoney(stats.roomRevenueKES / stats.totalRoomNightsSold);
  if (stats.totalRooms >= 1) stats.revParKES = RoundMoney(stats.roomRevenueKES / stats.totalRooms);
}

}  // namespace zanovi
