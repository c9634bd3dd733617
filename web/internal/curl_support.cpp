#include "web/internal/curl_support.h"

#include <array>
#include <cstdlib>
#include <mutex>
#include <utility>

#ifdef PELLORA_OPENSSL_NO_ATEXIT
#include <openssl/crypto.h>
#endif

namespace pellora::internal {

namespace {

// Never destroyed: a detached worker may read it while the process exits.
struct CaSetting {
  std::mutex mutex;
  std::string path;
  bool set = false;
};

CaSetting& CaSettingInstance() {
  static CaSetting* const setting = new CaSetting;
  return *setting;
}

}  // namespace

// One libcurl share with the mutexes its lock callbacks take, one per kind
// of shared data.
struct PoolShare {
  CURLSH* share = nullptr;
  std::array<std::mutex, CURL_LOCK_DATA_LAST> locks;
  int users = 0;         // leases held; guarded by Pool::mutex
  bool retired = false;  // replaced by CloseIdleConnections
};

namespace {

void LockShared(CURL*, curl_lock_data data, curl_lock_access, void* user) {
  static_cast<PoolShare*>(user)->locks[static_cast<std::size_t>(data)].lock();
}

void UnlockShared(CURL*, curl_lock_data data, void* user) {
  static_cast<PoolShare*>(user)->locks[static_cast<std::size_t>(data)].unlock();
}

PoolShare* MakeShare() {
  auto* state = new PoolShare;
  state->share = curl_share_init();
  const bool ok =
      state->share != nullptr &&
      curl_share_setopt(state->share, CURLSHOPT_LOCKFUNC, &LockShared) == CURLSHE_OK &&
      curl_share_setopt(state->share, CURLSHOPT_UNLOCKFUNC, &UnlockShared) == CURLSHE_OK &&
      curl_share_setopt(state->share, CURLSHOPT_USERDATA, state) == CURLSHE_OK &&
      curl_share_setopt(state->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT) == CURLSHE_OK &&
      curl_share_setopt(state->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION) == CURLSHE_OK;
  if (!ok) {
    if (state->share != nullptr) curl_share_cleanup(state->share);
    delete state;
    return nullptr;
  }
  return state;
}

void DestroyShare(PoolShare* state) {
  // Closes the idle connections it still holds.
  curl_share_cleanup(state->share);
  delete state;
}

// The pool of the process. Never destroyed: a detached worker may still hold
// a lease while the process exits. Only CloseIdleConnections, a test hook,
// ever swaps the share, and a swapped-out share is destroyed by its last user.
struct Pool {
  std::mutex mutex;
  PoolShare* current = nullptr;
};

Pool& PoolInstance() {
  static Pool* const pool = new Pool;
  return *pool;
}

}  // namespace

bool EnsureCurlGlobalInit() {
  // curl_global_cleanup is deliberately never called: detached workers may
  // still be inside libcurl when static destruction runs.
  static const bool ok = [] {
#ifdef PELLORA_OPENSSL_NO_ATEXIT
    // OpenSSL would otherwise free its global state in an exit handler while
    // a detached worker may still be in a TLS handshake. Only the first
    // initialisation of OpenSSL decides this, so it comes before libcurl's.
    OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT, nullptr);
#endif
    return curl_global_init(CURL_GLOBAL_ALL) == CURLE_OK;
  }();
  return ok;
}

bool AppendLine(CurlSlist& list, const std::string& line) {
  curl_slist* grown = curl_slist_append(list.get(), line.c_str());
  if (grown == nullptr) return false;
  list.release();
  list.reset(grown);
  return true;
}

void SetTrustedCaFile(const std::string& path) {
  CaSetting& setting = CaSettingInstance();
  std::lock_guard lock(setting.mutex);
  setting.path = path;
  setting.set = true;
}

std::string TrustedCaFile() {
  CaSetting& setting = CaSettingInstance();
  {
    std::lock_guard lock(setting.mutex);
    if (setting.set) return setting.path;
  }
  const char* env = std::getenv("CURL_CA_BUNDLE");
  return env != nullptr ? std::string(env) : std::string();
}

}  // namespace pellora::internal

namespace pellora::internal {

CurlString UrlPart(const CurlUrl& url, CURLUPart part) {
  char* text = nullptr;
  if (url == nullptr || curl_url_get(url.get(), part, &text, 0) != CURLUE_OK) {
    curl_free(text);
    return nullptr;
  }
  return CurlString(text);
}

PoolLease::PoolLease(PoolLease&& other) noexcept : state_(std::exchange(other.state_, nullptr)) {}

PoolLease& PoolLease::operator=(PoolLease&& other) noexcept {
  if (this != &other) {
    PoolLease old(std::move(*this));
    state_ = std::exchange(other.state_, nullptr);
  }
  return *this;
}

PoolLease::~PoolLease() {
  if (state_ == nullptr) return;
  Pool& pool = PoolInstance();
  bool destroy = false;
  {
    std::lock_guard lock(pool.mutex);
    destroy = --state_->users == 0 && state_->retired;
  }
  if (destroy) DestroyShare(state_);
}

CURLSH* PoolLease::get() const noexcept { return state_ != nullptr ? state_->share : nullptr; }

PoolLease LeaseConnectionPool() {
  Pool& pool = PoolInstance();
  std::lock_guard lock(pool.mutex);
  if (pool.current == nullptr) pool.current = MakeShare();
  if (pool.current == nullptr) return PoolLease();
  ++pool.current->users;
  return PoolLease(pool.current);
}

void CloseIdleConnections() {
  Pool& pool = PoolInstance();
  PoolShare* old = nullptr;
  {
    std::lock_guard lock(pool.mutex);
    // The fresh share is made here rather than by the next fetch, which
    // then costs what a fetch to a host without pooled connections costs.
    old = std::exchange(pool.current, MakeShare());
    if (old == nullptr) return;
    old->retired = true;
    if (old->users > 0) return;  // its last lease destroys it
  }
  DestroyShare(old);
}

}  // namespace pellora::internal
