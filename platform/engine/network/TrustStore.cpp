#include "engine/network/TrustStore.h"

#include "engine/Director.h"
#include "engine/WorkerPool.h"

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <utility>
#include <vector>

namespace engine2d {
namespace network {

namespace {
std::atomic<std::size_t> gReads{0};

}  // namespace

// The variables, read once per client start on the engine thread: the key and the read's paths
// both come from this one reading, and no other thread reads the environment.
TrustStore::Paths TrustStore::currentPaths() {
  OPENSSL_init_ssl(OPENSSL_INIT_NO_ATEXIT, nullptr);  // before any other use of the TLS library
  const char* file = std::getenv("SSL_CERT_FILE");
  const char* dir = std::getenv("SSL_CERT_DIR");
  TrustStore::Paths paths;
  paths.file = file ? file : X509_get_default_cert_file();
  paths.dir = dir ? dir : X509_get_default_cert_dir();
  return paths;
}

// The current store.
struct TrustStoreRegistry {
  std::mutex mutex;
  std::shared_ptr<TrustStore> current;

  static TrustStoreRegistry& instance() {
    static auto* registry = new TrustStoreRegistry;  // never destroyed: stores may go during exit
    return *registry;
  }
};

std::shared_ptr<TrustStore> TrustStore::current(const Paths& paths) {
  // Only the first set-up of the TLS library decides: its clean-up at exit must not run while a
  // read or a handshake is still in it.
  OPENSSL_init_ssl(OPENSSL_INIT_NO_ATEXIT, nullptr);
  TrustStoreRegistry& registry = TrustStoreRegistry::instance();
  std::shared_ptr<TrustStore> replaced;  // dropped outside the lock
  std::shared_ptr<TrustStore> made;
  {
    std::lock_guard<std::mutex> lock(registry.mutex);
    if (registry.current && registry.current->_paths == paths) {
      TrustStore& store = *registry.current;
      std::lock_guard<std::mutex> storeLock(store._mutex);
      // A read that made nothing is tried again by the next client.
      if (!store._ready || store._store) return registry.current;
    }
    made.reset(new TrustStore(paths));
    replaced = std::move(registry.current);
    registry.current = made;
  }
  // The process's task: a restart does not cancel it, as the clients that took the store outlive
  // restarts. Ahead of the loads waiting: every https:// transfer and wss:// socket waits for it.
  // Never read here: a file that does not finish reading would stop the frames.
  const WorkerPool::Task task = Director::getInstance()->getWorkerPool()->post(
      [made](const WorkerPool::Token&) { made->read(); },
      [made](WorkerPool::Outcome outcome) {
        if (outcome == WorkerPool::Outcome::kCancelled) made->giveUp("the client is closing");
        if (outcome == WorkerPool::Outcome::kRefused) made->giveUp("the worker pool refused the read");
      },
      WorkerPool::Kind::kCancellable, WorkerPool::Owner::kProcess, WorkerPool::Priority::kFirst);
  if (!task) made->giveUp("the worker pool refused the read");
  return made;
}

TrustStore::TrustStore(Paths paths) : _paths(std::move(paths)) {}

TrustStore::~TrustStore() {
  SSL_CTX_free(_context);
  X509_STORE_free(_store);
}

void TrustStore::giveUp(const char* why) {
  std::lock_guard<std::mutex> lock(_mutex);
  if (_ready) return;
  _ready = true;
  _givenUp = why;
  _done.notify_all();
}

void TrustStore::read() {
  ++gReads;
  X509_STORE* store = X509_STORE_new();
  SSL_CTX* context = nullptr;
  // The paths this store was made for, never the environment again: a file or folder that cannot
  // be read adds nothing, and a store with nothing trusts nothing (every TLS connection fails).
  X509_LOOKUP* file = store ? X509_STORE_add_lookup(store, X509_LOOKUP_file()) : nullptr;
  X509_LOOKUP* dir = store ? X509_STORE_add_lookup(store, X509_LOOKUP_hash_dir()) : nullptr;
  if (file && dir) {
    if (!_paths.file.empty()) (void)X509_LOOKUP_load_file(file, _paths.file.c_str(), X509_FILETYPE_PEM);
    if (!_paths.dir.empty()) (void)X509_LOOKUP_add_dir(dir, _paths.dir.c_str(), X509_FILETYPE_PEM);
    ERR_clear_error();
    // Decoded now, while no handshake sees them: libcrypto decodes a certificate's extensions
    // the first time a check needs them, and two handshakes needing them at once raced there.
    STACK_OF(X509_OBJECT)* objects = X509_STORE_get0_objects(store);
    for (int i = 0; i < sk_X509_OBJECT_num(objects); ++i) {
      if (X509* cert = X509_OBJECT_get0_X509(sk_X509_OBJECT_value(objects, i))) (void)X509_check_purpose(cert, -1, 0);
    }
    context = SSL_CTX_new(TLS_client_method());
    if (context) {
      SSL_CTX_set_verify(context, SSL_VERIFY_PEER, nullptr);
      SSL_CTX_set1_cert_store(context, store);
      SSL_CTX_set_min_proto_version(context, TLS1_2_VERSION);
      SSL_CTX_set_mode(context, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
    }
  } else {
    X509_STORE_free(store);
    store = nullptr;
  }
  std::lock_guard<std::mutex> lock(_mutex);
  SSL_CTX_free(_context);
  X509_STORE_free(_store);
  _store = store;
  _context = context;
  _ready = true;
  _done.notify_all();
}

X509_STORE* TrustStore::wait(const std::function<bool()>& givenUp) {
  const auto until = std::chrono::steady_clock::now() + kWaitBound;
  std::unique_lock<std::mutex> lock(_mutex);
  while (!_ready) {
    if (givenUp() || std::chrono::steady_clock::now() >= until) return nullptr;
    _done.wait_for(lock, std::chrono::milliseconds(50));
  }
  return _store;
}

bool TrustStore::isReady() const {
  std::lock_guard<std::mutex> lock(_mutex);
  return _ready;
}

std::string TrustStore::unreadableText() const {
  std::string why;
  {
    std::lock_guard<std::mutex> lock(_mutex);
    if (!_ready) {
      why = "their read did not end within " + std::to_string(kWaitBound.count()) + " s";
    } else if (_givenUp) {
      why = _givenUp;
    } else {
      why = "no store could be made";
    }
  }
  return "the TLS authorities could not be read from " + (_paths.file.empty() ? std::string("no file") : _paths.file) +
         " and the folder " + (_paths.dir.empty() ? std::string("none") : _paths.dir) + " (" + why + ")";
}

SSL_CTX* TrustStore::clientContext() const {
  std::lock_guard<std::mutex> lock(_mutex);
  return _ready ? _context : nullptr;
}

std::size_t TrustStore::readCount() { return gReads.load(); }

}  // namespace network
}  // namespace engine2d
