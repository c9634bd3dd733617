// Process-wide libcurl set-up and small owners for libcurl's C handles.
#pragma once

#include <curl/curl.h>

#include <memory>
#include <string>

namespace pellora::internal {

// Initialises libcurl's global state exactly once, on the calling thread.
// Call it before starting any thread that uses libcurl. The state is never
// torn down, so workers still running while the process exits stay safe.
// Returns false when libcurl could not be initialised.
bool EnsureCurlGlobalInit();

struct CurlEasyDeleter {
  void operator()(CURL* handle) const noexcept { curl_easy_cleanup(handle); }
};
using CurlEasy = std::unique_ptr<CURL, CurlEasyDeleter>;

struct CurlSlistDeleter {
  void operator()(curl_slist* list) const noexcept { curl_slist_free_all(list); }
};
using CurlSlist = std::unique_ptr<curl_slist, CurlSlistDeleter>;

// Appends one line to a header list; false when libcurl ran out of memory
// (the list is then left as it was).
bool AppendLine(CurlSlist& list, const std::string& line);

struct CurlUrlDeleter {
  void operator()(CURLU* url) const noexcept { curl_url_cleanup(url); }
};
using CurlUrl = std::unique_ptr<CURLU, CurlUrlDeleter>;

// A string that libcurl allocated (curl_url_get and the like).
struct CurlStringDeleter {
  void operator()(char* text) const noexcept { curl_free(text); }
};
using CurlString = std::unique_ptr<char, CurlStringDeleter>;

// One part of a parsed URL; null when libcurl has no such part or no memory.
[[nodiscard]] CurlString UrlPart(const CurlUrl& url, CURLUPart part);

// An extra CA bundle that secure requests trust instead of the system's
// (for tests that serve TLS with a certificate made at run time). An empty
// path restores the default. Verification always stays on. When no file was
// set here, the environment variable CURL_CA_BUNDLE names the bundle, as it
// does for the curl tool; without it libcurl's built-in default is used.
void SetTrustedCaFile(const std::string& path);
[[nodiscard]] std::string TrustedCaFile();

// The process-wide pool of idle keep-alive connections and TLS sessions
// (libcurl's share interface; cookies are not shared through it). libcurl
// hands a connection to one transfer at a time and matches it by scheme,
// host, port, proxy and TLS settings. A lease keeps its share alive; the
// easy handle that uses it must be cleaned up before the lease ends.
struct PoolShare;

class PoolLease {
 public:
  PoolLease() = default;
  PoolLease(PoolLease&& other) noexcept;
  PoolLease& operator=(PoolLease&& other) noexcept;
  PoolLease(const PoolLease&) = delete;
  PoolLease& operator=(const PoolLease&) = delete;
  ~PoolLease();

  // Null when the pool could not be made: the transfer then goes alone.
  [[nodiscard]] CURLSH* get() const noexcept;

 private:
  friend PoolLease LeaseConnectionPool();
  explicit PoolLease(PoolShare* state) : state_(state) {}
  PoolShare* state_ = nullptr;
};

// A lease on the pool that every fetch shares.
[[nodiscard]] PoolLease LeaseConnectionPool();

// For tests: closes every idle pooled connection (connections in use close
// when their transfer ends) and forgets the TLS sessions, so that a check of
// open descriptors sees none left by earlier fetches.
void CloseIdleConnections();

}  // namespace pellora::internal
