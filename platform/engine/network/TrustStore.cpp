#include "engine/network/TrustStore.h"

#include "engine/Director.h"
#include "engine/WorkerPool.h"

#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <vector>

namespace engine2d {
namespace network {

namespace {
std::atomic<std::size_t> gReads{0};

std::string authorities() {
  const char* file = std::getenv("SSL_CERT_FILE");
  const char* dir = std::getenv("SSL_CERT_DIR");
  return std::string(file ? file : "") + '\n' + (dir ? dir : "");
}
}  // namespace

// Every store, for the exit; and the current one.
struct TrustStoreRegistry {
  std::mutex mutex;
  std::vector<TrustStore*> reading;
  std::shared_ptr<TrustStore> current;

  static TrustStoreRegistry& instance() {
    static auto* registry = new TrustStoreRegistry;  // never destroyed: stores may go during exit
    return *registry;
  }
};

std::shared_ptr<TrustStore> TrustStore::current() {
  // Only the first set-up of the TLS library decides: its clean-up at exit must not run while a
  // read or a handshake is still in it.
  OPENSSL_init_ssl(OPENSSL_INIT_NO_ATEXIT, nullptr);
  const std::string key = authorities();
  TrustStoreRegistry& registry = TrustStoreRegistry::instance();
  std::shared_ptr<TrustStore> replaced;  // dropped outside the lock, which its end takes
  std::shared_ptr<TrustStore> made;
  bool readHere = false;
  {
    std::lock_guard<std::mutex> lock(registry.mutex);
    if (registry.current && registry.current->_key == key) {
      TrustStore& store = *registry.current;
      std::lock_guard<std::mutex> storeLock(store._mutex);
      // A read that made nothing is tried again by the next client.
      if (!store._ready || store._store) return registry.current;
    }
    made.reset(new TrustStore(key));
    registry.reading.push_back(made.get());
    // Released on the engine thread, run or not: a read the pool drops unstarted (a join) leaves
    // the store without authorities rather than waited for.
    struct Reading {
      std::shared_ptr<TrustStore> store;
      ~Reading() {
        if (store) store->giveUp();
      }
    };
    auto reading = std::make_shared<Reading>();
    reading->store = made;
    WorkerPool::Task task = Director::getInstance()->getWorkerPool()->post(
        [reading](const WorkerPool::Token&) -> WorkerPool::Completion {
          reading->store->read();
          return nullptr;
        });
    replaced = std::move(registry.current);
    registry.current = made;
    readHere = !task;
    // Read below instead; the refused work is gone, so nothing would give the read up but this.
    if (readHere) reading->store.reset();
  }
  // No pool to be had: read here, after the registry's lock, which other clients' starts take.
  if (readHere) made->read();
  return made;
}

TrustStore::TrustStore(std::string key) : _key(std::move(key)) {}

TrustStore::~TrustStore() {
  {
    TrustStoreRegistry& registry = TrustStoreRegistry::instance();
    std::lock_guard<std::mutex> lock(registry.mutex);
    registry.reading.erase(std::remove(registry.reading.begin(), registry.reading.end(), this), registry.reading.end());
  }
  SSL_CTX_free(_context);
  X509_STORE_free(_store);
}

void TrustStore::giveUp() {
  std::lock_guard<std::mutex> lock(_mutex);
  if (_ready) return;
  _ready = true;
  _done.notify_all();
}

void TrustStore::read() {
  ++gReads;
  X509_STORE* store = X509_STORE_new();
  SSL_CTX* context = nullptr;
  // A store that could not read them trusts nothing: every TLS connection then fails.
  if (store && X509_STORE_set_default_paths(store) == 1) {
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
  std::unique_lock<std::mutex> lock(_mutex);
  while (!_ready) {
    if (givenUp()) return nullptr;
    _done.wait_for(lock, std::chrono::milliseconds(50));
  }
  return _store;
}

SSL_CTX* TrustStore::clientContext() const {
  std::lock_guard<std::mutex> lock(_mutex);
  return _ready ? _context : nullptr;
}

void TrustStore::finishAtExit() {
  TrustStoreRegistry& registry = TrustStoreRegistry::instance();
  std::lock_guard<std::mutex> lock(registry.mutex);
  for (TrustStore* store : registry.reading) (void)store->wait();
}

std::size_t TrustStore::readCount() { return gReads.load(); }

}  // namespace network
}  // namespace engine2d
