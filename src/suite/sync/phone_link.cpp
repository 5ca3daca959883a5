/*
 * Turns the desk's LAN link into something a phone can open or scan. PhoneLinkUrl joins the
 * manager's LAN address and serving port. QrCodeSvg has libqrencode encode the text and draws each
 * dark module as a one-unit square on a white background.
 */
#include "suite/sync/phone_link.h"

#include <qrencode.h>

#include <memory>

#include "common/text.h"

namespace zanovi {

std::string PhoneLinkUrl(const TZanoviManager& manager) {
  return Format("http://%s:%d/", manager.LanAddress().c_str(), manager.ServingPort());
}

std::string QrCodeSvg(const std::string& text) {
  std::unique_ptr<QRcode, decltype(&QRcode_free)> code(
      QRcode_encodeString8bit(text.c_str(), 0, QR_ECLEVEL_M), &QRcode_free);
  if (!code) return {};
  constexpr int kQuiet = 4;
  const int width = code->width;
  // The quiet zone adds four modules on each side, so a 25-module code gets a 33-unit viewBox,
  // with modules drawn from 4 to 28.
  const int size = width + 2 * kQuiet;
  std::string svg = Format(
      "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 %d %d\" "
      "shape-rendering=\"crispEdges\"><rect width=\"%d\" height=\"%d\" fill=\"#fff\"/>"
      "<path fill=\"#000\" d=\"",
      size, size, size, size);
  for (int y = 0; y < width; ++y) {
    for (int x = 0; x < width; ++x) {
      // The low bit of each module is its colour (1 = dark).
      if (code->data[y * width + x] & 1) svg += Format("M%d %dh1v1h-1z", x + kQuiet, y + kQuiet);
    }
  }
  svg += "\"/></svg>";
  return svg;
}

}  // namespace zanovi
