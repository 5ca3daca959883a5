// The single settings row and the three property presets.
#include "common/text.h"
#include "db/hotel_pms_db.h"

namespace zanovi {

namespace {
// Stored when the saved brand color is blank; the boutique and safari presets set this same value.
constexpr const char* kDefaultBrandColor = "#0f766e";
}

// Seeds only an empty table. The raw INSERT creates row id 1, then SaveSettings overwrites it with
// the seed values; a failed save throws before Commit.
void THotelPmsDB::SeedSettings() {
  {
    auto count = OpenQuery("SELECT COUNT(*) AS cnt FROM settings;");
    // Any row at all counts as seeded, whatever its id.
    if (!count.Eof() && count.Int64("cnt") > 0) return;
  }
  // Contact fields are set first because ApplyPreset leaves them alone and fills only the preset
  // fields.
  TPropertySettings seed;
  seed.property_name = "Zanovi Stay Hotel & Lodge";
  seed.address_line = "Hospitality Drive, P.O. Box 450, Nairobi, Kenya";
  seed.phone_email = "+254 700 000 000 | reservations@zanovistay.example";
  seed.kra_pin = "P000000000A";
  seed.paybill_till = "M-Pesa Paybill: 000000 | Account: Room No";
  seed.logo_data_uri = "";
  ApplyPreset("boutique_hotel", seed);

  WriteScope scope(*this);
  // Needed because SaveSettings only updates WHERE id = 1 and would change nothing in an empty
  // table.
  sql::ExecScript(
      db_,
      "INSERT INTO settings (id, property_name, preset_type, tagline, address_line, phone_email, "
      "kra_pin, paybill_till, vat_rate, catering_levy_rate, checkin_time, checkout_time, "
      "folio_footer, logo_data_uri, brand_color, sign1_title, sign2_title, sign3_title) VALUES "
      "(1, 'Zanovi Stay Hotel & Lodge', 'boutique_hotel', '', '', '', '', '', 16.0, 2.0, "
      "'14:00', '10:00', '', '', '#0f766e', 'Front Desk Receptionist', "
      "'Night Auditor / Duty Manager', 'General Manager');");
  std::string error;
  // Of the checks in SaveSettings, only a blank property name returns false, and the seed sets
  // one.
  if (!SaveSettings(seed, error)) throw sql::DbError(error);
  scope.Commit();
}

// Reset first, so a missing row id 1 yields default-constructed settings.
void THotelPmsDB::GetSettings(TPropertySettings& settings) {
  settings = TPropertySettings{};
  auto row = OpenQuery("SELECT * FROM settings WHERE id = 1;");
  if (row.Eof()) return;
  settings.property_name = row.Text("property_name");
  settings.preset_type = row.Text("preset_type");
  settings.tagline = row.Text("tagline");
  settings.address_line = row.Text("address_line");
  settings.phone_email = row.Text("phone_email");
  settings.kra_pin = row.Text("kra_pin");
  settings.paybill_till = row.Text("paybill_till");
  settings.vat_rate = row.Real("vat_rate");
  settings.catering_levy_rate = row.Real("catering_levy_rate");
  settings.checkin_time = row.Text("checkin_time");
  settings.checkout_time = row.Text("checkout_time");
  settings.folio_footer = row.Text("folio_footer");
  settings.logo_data_uri = row.Text("logo_data_uri");
  settings.brand_color = row.Text("brand_color");
  settings.sign1_title = row.Text("sign1_title");
  settings.sign2_title = row.Text("sign2_title");
  settings.sign3_title = row.Text("sign3_title");
}

// Writes row id 1 only, which SeedSettings creates. Rates are clamped rather than rejected, and
// blank brand color and check-in and check-out times get defaults.
bool THotelPmsDB::SaveSettings(const TPropertySettings& s, std::string& error) {
  error.clear();
  if (IsBlank(s.property_name)) {
    error = "Property name cannot be empty.";
    return false;
  }
  // Rates are percentages; VAT is capped at 35 and the levy at 20.
  double vat = s.vat_rate;
  if (!(vat >= 0)) vat = 0;  // also catches NaN
  // Example: a VAT of 40 is stored as 35 and -5 as 0; a levy of 25 becomes 20.
  if (vat > 35) vat = 35;
  double levy = s.catering_levy_rate;
  // Same NaN-catching test as for VAT.
  if (!(levy >= 0)) levy = 0;
  if (levy > 20) levy = 20;
  std::string brand = Trim(s.brand_color);
  if (brand.empty()) brand = kDefaultBrandColor;
  std::string checkin = Trim(s.checkin_time);
  // Blank times default to 14:00 and 10:00, the boutique preset's times; they are not checked for
  // format.
  if (checkin.empty()) checkin = "14:00";
  std::string checkout = Trim(s.checkout_time);
  if (checkout.empty()) checkout = "10:00";

  WriteScope scope(*this);
  sql::Statement update = Prepare(
      "UPDATE settings SET   property_name = :pn, preset_type = :pt, tagline = :tg, "
      "address_line = :ad,   phone_email = :pe, kra_pin = :kp, paybill_till = :pb, "
      "vat_rate = :vr,   catering_levy_rate = :lr, checkin_time = :ci, checkout_time = :co,   "
      "folio_footer = :ff, logo_data_uri = :lg, brand_color = :bc,   sign1_title = :s1, "
      "sign2_title = :s2, sign3_title = :s3 WHERE id = 1;");
  // Every text field is trimmed except logo_data_uri, which is stored exactly as given.
  update.Bind(":pn", Trim(s.property_name))
      .Bind(":pt", Trim(s.preset_type))
      .Bind(":tg", Trim(s.tagline))
      .Bind(":ad", Trim(s.address_line))
      .Bind(":pe", Trim(s.phone_email))
      .Bind(":kp", Trim(s.kra_pin))
      .Bind(":pb", Trim(s.paybill_till))
      .Bind(":vr", RoundMoney(vat))
      .Bind(":lr", RoundMoney(levy))
      .Bind(":ci", checkin)
      .Bind(":co", checkout)
      .Bind(":ff", Trim(s.folio_footer))
      .Bind(":lg", s.logo_data_uri)
      .Bind(":bc", brand)
      .Bind(":s1", Trim(s.sign1_title))
      .Bind(":s2", Trim(s.sign2_title))
      .Bind(":s3", Trim(s.sign3_title));
  update.Execute();
  scope.Commit();
  return true;
}

// The key is trimmed and lowercased, so " Safari_Lodge " selects the safari preset; any other key,
// empty included, falls to boutique_hotel. Only the preset fields change; the name, address,
// contacts, PIN, paybill and logo stay as they were.
void THotelPmsDB::ApplyPreset(std::string_view preset_key, TPropertySettings& s) {
  const std::string key = LowerAscii(Trim(preset_key));
  if (key == "safari_lodge") {
    s.preset_type = "safari_lodge";
    s.tagline = "Bush Lodges, Luxury Tented Suites, Full-Board Dining & Game Drive Stays";
    s.vat_rate = 16.0;
    s.catering_levy_rate = 2.0;
    s.checkin_time = "12:00";
    s.checkout_time = "10:00";
    s.brand_color = "#0f766e";
    s.folio_footer =
        "Asante Sana! We hope you enjoyed your safari stay with us. Safe onward travels.";
    s.sign1_title = "Lodge Host / Reception";
    s.sign2_title = "Camp Accountant";
    s.sign3_title = "Lodge General Manager";
  } else if (key == "airbnb_guesthouse") {
    s.preset_type = "airbnb_guesthouse";
    s.tagline = "Serviced Apartments, Furnished Cottages & Homestay Guest Suites";
    // This preset charges neither VAT nor the catering levy.
    s.vat_rate = 0;
    s.catering_levy_rate = 0;
    s.checkin_time = "14:00";
    s.checkout_time = "11:00";
    s.brand_color = "#0d9488";
    s.folio_footer =
        "Thank you for choosing our home away from home! Please leave room keys at reception.";
    s.sign1_title = "Host / Caretaker";
    s.sign2_title = "Housekeeping Lead";
    s.sign3_title = "Property Owner";
  } else {
    s.preset_type = "boutique_hotel";
    s.tagline =
        "Boutique Rooms, Executive Suites, Restaurant Dining & Seamless Front Desk Hospitality";
    s.vat_rate = 16.0;
    s.catering_levy_rate = 2.0;
    s.checkin_time = "14:00";
    s.checkout_time = "10:00";
    s.brand_color = "#0f766e";
    s.folio_footer =
        "Thank you for staying with us \u2014 Asante kwa kututembelea! Checkout time is 10:00 AM.";
    s.sign1_title = "Front Desk Receptionist";
    s.sign2_title = "Night Auditor / Duty Manager";
    s.sign3_title = "General Manager";
  }
}

}  // namespace zanovi
