/*
 * Wraps libcurl for single HTTP exchanges and file downloads, and hashes files with SHA-256
 * through OpenSSL's EVP interface. Every call builds its own easy handle through NewHandle, which
 * runs the one-time global libcurl setup and applies the shared options before the caller adds the
 * URL, headers and write callback. HttpRequest collects the answer into a string and trims it.
 * DownloadFile streams into a uniquely named file beside the destination and renames it into place
 * only after a clean transfer. HeaderList and EasyHandle free their libcurl objects when they
 * leave scope, including when a header append throws.
 */
#include "suite/integrations/outbound_http.h"

#include <curl/curl.h>
#include <openssl/evp.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <system_error>
#include <thread>

#include "common/crypto.h"
#include "common/text.h"
#include "platform/clock.h"
#include "suite/zanovi_manager.h"

namespace zanovi {
namespace {

constexpr long kRequestTimeoutMs = 16000;
constexpr long kDownloadTimeoutMs = 120000;
constexpr long kMaxRedirects = 50;
// Size of each read while hashing, so a large file never has to fit in memory.
constexpr size_t kHashChunkBytes = 64 * 1024;

// curl_global_init is not thread-safe; the first call from any thread runs it.
bool InitCurlOnce() {
  static std::once_flag once;
  static CURLcode code = CURLE_FAILED_INIT;
  // The result is static, so every later call returns the first outcome; a failed global init is
  // never retried.
  std::call_once(once, [] { code = curl_global_init(CURL_GLOBAL_DEFAULT); });
  return code == CURLE_OK;
}

struct EasyDeleter {
  void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
using EasyHandle = std::unique_ptr<CURL, EasyDeleter>;

class HeaderList {
 public:
  HeaderList() = default;
  ~HeaderList() { curl_slist_free_all(list_); }
  HeaderList(const HeaderList&) = delete;
  HeaderList& operator=(const HeaderList&) = delete;
  void Add(const std::string& line) {
    // curl_slist_append returns null on failure and leaves the old list intact, so list_ is
    // replaced only on success and the destructor still frees everything. DownloadFile catches the
    // bad_alloc.
    curl_slist* grown = curl_slist_append(list_, line.c_str());
    if (grown == nullptr) throw std::bad_alloc();
    list_ = grown;
  }
  curl_slist* get() const { return list_; }

 private:
  curl_slist* list_ = nullptr;
};

// A handle with what every call shares: only http(s), signals left alone
// (calls run on many threads), redirects followed. Null when libcurl
// cannot start.
EasyHandle NewHandle(long timeout_ms, char* error_buffer) {
  if (!InitCurlOnce()) return nullptr;
  EasyHandle handle(curl_easy_init());
  if (!handle) return nullptr;
  CURL* curl = handle.get();
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(curl, CURLOPT_MAXREDIRS, kMaxRedirects);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, timeout_ms);
  // Cleared so that CurlErrorText can tell whether curl wrote a message. Callers declare the
  // buffer before the handle, so it outlives the transfer.
  error_buffer[0] = '\0';
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error_buffer);
  return handle;
}

size_t AppendToString(char* data, size_t size, size_t count, void* target) {
  static_cast<std::string*>(target)->append(data, size * count);
  // Returning fewer bytes than offered would make libcurl abort the transfer, so the whole chunk
  // is always taken.
  return size * count;
}

size_t WriteToFile(char* data, size_t size, size_t count, void* target) {
  // fwrite counts items; multiplying by size gives bytes. A short write returns less than offered,
  // which libcurl treats as a write error and aborts.
  return std::fwrite(data, size, count, static_cast<std::FILE*>(target)) * size;
}

// curl's own one-line report of a failed transfer.
std::string CurlErrorText(CURLcode code, const char* error_buffer) {
  // Output has the form "curl: (<code>) <detail>". curl's own buffer is preferred over the generic
  // text for the code.
  const char* detail = error_buffer[0] != '\0' ? error_buffer : curl_easy_strerror(code);
  return Format("curl: (%d) %s", static_cast<int>(code), detail);
}

bool IsBlankOrControl(char c) {
  const auto byte = static_cast<unsigned char>(c);
  // Unlike TrimControls, this also treats DEL (0x7F) as blank.
  return byte <= ' ' || byte == 0x7F;
}

std::string TrimBody(const std::string& text) {
  size_t begin = 0;
  size_t end = text.size();
  while (begin < end && IsBlankOrControl(text[begin])) ++begin;
  while (end > begin && IsBlankOrControl(text[end - 1])) --end;
  return text.substr(begin, end - begin);
}

// A name beside the destination that no other call uses at the same time.
std::filesystem::path TemporaryBeside(const std::filesystem::path& destination) {
  static std::atomic<uint64_t> counter{0};
  const int64_t tick = SystemClock().SteadyMs();
  const size_t thread = std::hash<std::thread::id>{}(std::this_thread::get_id());
  std::filesystem::path temporary = destination;
  // Appends ".part-<thread hash in hex>-<steady ms in hex>-<counter>". The counter alone keeps
  // calls within this process apart, and the "x" open mode refuses any name that still collides.
  temporary += Format(".part-%zx-%llx-%llu", thread, static_cast<unsigned long long>(tick),
                      static_cast<unsigned long long>(++counter));
  return temporary;
}

}  // namespace

std::string SuiteUserAgent() {
  return Format("ZanoviSuite/%s (%s)", kSuiteVersion, kPlatformToken);
}

HttpResult HttpRequest(const std::string& method, const std::string& url, const std::string& body,
                       const std::string& content_type, const std::string& accept_type,
                       const std::vector<std::string>& extra_headers) {
  char error_buffer[CURL_ERROR_SIZE];
  EasyHandle handle = NewHandle(kRequestTimeoutMs, error_buffer);
  // Without a handle, ok stays false and the body is the failed-init error line.
  if (!handle) return {false, CurlErrorText(CURLE_FAILED_INIT, ""), 0};
  CURL* curl = handle.get();

  const std::string verb = UpperAscii(method);
  // GET never sends a body, even when one is given.
  const bool sends_body = verb != "GET" && !body.empty();
  // A method that may carry content says "Content-Length: 0" when it has
  // none: servers that read a request's content until the connection
  // closes (httplib among them) would otherwise wait out the time limit.
  const bool says_empty = !sends_body && verb != "GET" && verb != "HEAD";

  HeaderList headers;
  // A header line "Name:" with nothing after the colon keeps libcurl from
  // sending its own header of that name.
  headers.Add(accept_type.empty() ? std::string("Accept:") : "Accept: " + accept_type);
  headers.Add("User-Agent: " + SuiteUserAgent());
  for (const std::string& line : extra_headers) {
    // Blank extra lines are skipped; other lines are sent untrimmed, exactly as given.
    if (!IsBlank(line)) headers.Add(line);
  }
  if (sends_body && !content_type.empty()) {
    headers.Add("Content-Type: " + content_type);
  } else if (sends_body || says_empty) {
    // The empty "Content-Type:" line removes the form content type that libcurl would otherwise
    // add for POSTFIELDS.
    headers.Add("Content-Type:");
  }
  // The empty "Expect:" line stops libcurl's "Expect: 100-continue" on larger bodies, which would
  // otherwise cost a round trip of waiting.
  headers.Add("Expect:");

  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, verb.c_str());
  // HEAD needs NOBODY; otherwise curl waits for content that never comes.
  if (verb == "HEAD") curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
  if (sends_body || says_empty) {
    // The size is set explicitly, so a body holding zero bytes is sent whole. The body's buffer
    // stays alive until the perform call because it is the caller's reference.
    const curl_off_t size = sends_body ? static_cast<curl_off_t>(body.size()) : 0;
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, size);
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, sends_body ? body.data() : "");
  }
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers.get());
  std::string received;
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, AppendToString);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &received);

  const CURLcode code = curl_easy_perform(curl);
  long status = 0;
  // Stays 0 when no response line arrived.
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);

  HttpResult result;
  result.status = static_cast<int>(status);
  if (code == CURLE_OK) {
    result.body = TrimBody(received);
    // A 204 with an empty body is still ok because its status is above 0.
    result.ok = !result.body.empty() || result.status > 0;
  } else {
    // As the curl tool reports it: whatever arrived, then curl's error line.
    result.body = TrimBody(received + "\n" + CurlErrorText(code, error_buffer));
  }
  return result;
}

HttpResult JsonRequest(const std::string& method, const std::string& url, const std::string& body) {
  HttpResult result = HttpRequest(method, url, body, "application/json", "application/json");
  // Even an answer with a status, such as a 204, fails here when its body is empty.
  if (result.body.empty()) result.ok = false;
  return result;
}

bool DownloadFile(const std::string& url, const std::string& destination) {
  const std::filesystem::path target(destination);
  const std::filesystem::path temporary = TemporaryBeside(target);
  // "x" means exclusive creation: opening fails when the name already exists, so no other file is
  // overwritten.
  std::FILE* file = std::fopen(temporary.c_str(), "wbx");
  if (file == nullptr) return false;

  CURLcode code = CURLE_FAILED_INIT;
  // Allocation failures from building the header list land here, so the file is still closed and
  // removed below.
  try {
    char error_buffer[CURL_ERROR_SIZE];
    EasyHandle handle = NewHandle(kDownloadTimeoutMs, error_buffer);
    if (handle) {
      CURL* curl = handle.get();
      HeaderList headers;
      headers.Add("User-Agent: " + SuiteUserAgent());
      headers.Add("Expect:");
      curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
      curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers.get());
      // A status of 400 or more makes the transfer fail, so error pages are never saved as the
      // file.
      curl_easy_setopt(curl, CURLOPT_FAILONERROR, 1L);
      curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, WriteToFile);
      curl_easy_setopt(curl, CURLOPT_WRITEDATA, file);
      code = curl_easy_perform(curl);
    }
  } catch (const std::bad_alloc&) {
    code = CURLE_FAILED_INIT;
  }
  // fclose flushes the last buffered bytes; a failed flush, such as a full disk, counts as a
  // failed download.
  const bool written = std::fclose(file) == 0;

  std::error_code error;
  if (code != CURLE_OK || !written) {
    std::filesystem::remove(temporary, error);
    return false;
  }
  // On POSIX, the rename replaces an existing destination in one step, so readers see either the
  // old file or the new one.
  std::filesystem::rename(temporary, target, error);
  if (error) {
    std::filesystem::remove(temporary, error);
    return false;
  }
  return std::filesystem::exists(target, error);
}

std::string FileSha256Hex(const std::string& path) {
  std::error_code error;
  // A failure of the existence check itself also returns empty text.
  if (!std::filesystem::exists(path, error)) return "";

  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"),
                                                       &std::fclose);
  if (!file) {
    throw std::system_error(errno, std::generic_category(), "Cannot open \"" + path + "\"");
  }
  std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX*)> context(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
  if (!context || EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1) {
    throw std::runtime_error("SHA-256 is not available");
  }
  std::vector<char> chunk(kHashChunkBytes);
  for (;;) {
    const size_t got = std::fread(chunk.data(), 1, chunk.size(), file.get());
    if (got > 0) EVP_DigestUpdate(context.get(), chunk.data(), got);
    // A short read means end of file or an error; ferror below tells the two apart.
    if (got < chunk.size()) break;
  }
  if (std::ferror(file.get())) {
    throw std::system_error(errno, std::generic_category(), "Cannot read \"" + path + "\"");
  }
  Sha256Digest digest{};
  unsigned int length = 0;
  // length is not used because the digest array has the fixed SHA-256 size.
  EVP_DigestFinal_ex(context.get(), digest.data(), &length);
  return HexLower(std::string_view(reinterpret_cast<const char*>(digest.data()), digest.size()));
}

}  // namespace zanovi
