// The front desk's hardware: printers (the CUPS queues of this computer) and
// GSM modems (its serial devices), printing text or a test page, and opening
// the cash drawer of a receipt printer.
//
// Thread-safety: the handlers run on the HTTP server's connection threads at
// the same time. The manager lock is taken only to read the stored default
// printer and to replace the hardware snapshot; never while a child program
// runs or a device is probed. Each print job has a file of its own.
#pragma once

#include <string>
#include <vector>

#include "common/json.h"

namespace zanovi {

class TZanoviManager;

// GET or POST /api/zanovi/hardware/scan: lists the printers and probes every
// serial device for a modem, replies {"ok":true,"scannedAt":...,"printers":
// [...],"modems":[...]} (always status 200; whatever fails leaves its list
// empty) and keeps that reply as the manager's hardware snapshot.
std::string ScanHardware(TZanoviManager& manager, int& status);
// The same scan over the given serial devices in place of the machine's.
std::string ScanHardware(TZanoviManager& manager, const std::vector<std::string>& serial_devices,
                         int& status);

// POST /api/zanovi/hardware/print. Request keys: "printerName" (absent: the
// stored defaultPrinter; empty: the system's default printer), "title",
// "content" (blank: the hardware test page). 200 when the spooler took the
// job, 422 with the spooler's own words when it did not.
std::string PrintText(TZanoviManager& manager, const Json& request, int& status);

// POST /api/zanovi/hardware/cash-drawer: sends the ESC/POS drawer pulse
// (1B 70 00 19 FA 00) as a raw job to the request's "printerName", or to the
// system's default printer when it names none. Replies as PrintText.
std::string OpenCashDrawer(TZanoviManager& manager, const Json& request, int& status);

// ---- Building blocks of the scan ----

// One object per CUPS printer: "name", "port" (the device URI), "isDefault",
// "status" ("Offline" when the queue is stopped or refuses jobs, else
// "Ready"). Empty when CUPS cannot be reached.
Json ListPrinters();

// One object per serial device, in the given order: "model", "port" (the
// device path), "imei", "status". Each device is opened at 115200 8N1 and
// asked AT+GMM (model) and AT+CGSN (IMEI); a device that cannot be opened or
// stays silent is listed with the default model and no IMEI.
Json ProbeModems(const std::vector<std::string>& serial_devices);

// The hardware test page: twelve lines, each ended by CR LF, and one more
// CR LF. An empty printer reads "System Default".
std::string HardwareTestPage(const TZanoviManager& manager, const std::string& title,
                             const std::string& printer);

}  // namespace zanovi
