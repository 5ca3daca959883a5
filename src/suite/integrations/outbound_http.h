// Outbound web calls of the suite (payment gateways, SMS, e-mail and WhatsApp
// providers, the vendor cloud) over libcurl, and file digests.
//
// Thread-safe: called at the same time from connection threads and worker
// threads; every call has its own handle and buffers. Each call blocks its
// thread until the exchange ends: at most 16 s for HttpRequest and
// JsonRequest, 120 s for DownloadFile.
#pragma once

#include <string>
#include <vector>

namespace zanovi {

struct HttpResult {
  // The exchange completed and returned a status or a body: a 4xx or 5xx
  // answer is a success at this level; callers read status and body.
  bool ok = false;
  // The answer's body without leading and trailing blanks and control
  // characters; curl's error text when nothing could be exchanged.
  std::string body;
  // The HTTP status; 0 when none was received.
  int status = 0;
};

// One HTTP exchange. The method is sent upper-cased. Header lines, in order:
// "Accept: <accept_type>" (when not empty), the suite's User-Agent, each
// extra line whose trimmed text is not empty (sent as given), and
// "Content-Type: <content_type>" when a body is sent and the type is not
// empty. A body is sent only when the method is not GET and the body is not
// empty, byte for byte. No other Accept, Content-Type or Expect header is
// added. Redirects are followed; the whole exchange is limited to 16 s.
HttpResult HttpRequest(const std::string& method, const std::string& url, const std::string& body,
                       const std::string& content_type, const std::string& accept_type,
                       const std::vector<std::string>& extra_headers = {});

// HttpRequest with content and accept type "application/json" and no extra
// lines. ok is false also when the answer's body is empty.
HttpResult JsonRequest(const std::string& method, const std::string& url, const std::string& body);

// Saves the URL's content to the destination file, following redirects,
// within 120 s. An HTTP error status fails the download. The content goes to
// a temporary file beside the destination that replaces it only when the
// download succeeded, so a failure leaves no partial file (and an existing
// destination unchanged). True when the destination file exists afterwards.
bool DownloadFile(const std::string& url, const std::string& destination);

// 64 lower-case hex digits of the SHA-256 of the file's content, read in
// pieces; empty text when the file does not exist. Throws with the system's
// message when the file exists but cannot be read.
std::string FileSha256Hex(const std::string& path);

// "ZanoviSuite/1.2.0 (linux64)".
std::string SuiteUserAgent();

}  // namespace zanovi
