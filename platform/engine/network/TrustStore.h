#pragma once
// The authorities every TLS connection of the engine checks its server against: the system's,
// or those that SSL_CERT_FILE and SSL_CERT_DIR name. The variables are read on the engine thread as
// a client starts; that one reading both keys the store and names what the engine's worker pool
// reads into it. One store serves the HTTP client and the WebSocket client, under one rule: a
// client takes the variables as it starts (the HTTP client when it is made, a WebSocket when it
// starts connecting) and the store they name when it first needs one (the HTTP client at its first
// TLS set-up: a process that fetches only http:// never reads the authorities), and keeps it; a
// client that starts after those variables changed gets the authorities they name then, read once
// more. The read is the process's work: a restart does not cancel it. Every certificate's
// extensions are decoded on the reading thread before the store is shared, so handshakes on
// several threads at once only read it.
//
// The read holds only what needs it: it runs on the pool, never on the engine thread, ahead of
// the loads queued before it; a TLS set-up waits for it for kWaitBound at most and then fails,
// saying which authorities could not be read (a file that never finishes reading: a FIFO, a hung
// network mount). The exit does not wait for it past the pool's close bound.
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <condition_variable>
#include <string>

#include <openssl/types.h>

namespace engine2d {
namespace network {

class TrustStore {
 public:
  // How long a TLS set-up waits for the read.
  static constexpr std::chrono::seconds kWaitBound{3};

  // The file and the folder of authorities, as the variables named them (or the system's).
  struct Paths {
    std::string file;
    std::string dir;
    bool operator==(const Paths& other) const { return file == other.file && dir == other.dir; }
  };

  // Engine thread. What SSL_CERT_FILE and SSL_CERT_DIR name now.
  static Paths currentPaths();
  // Engine thread. The store for `paths`: the one read for them already, or one whose reading is
  // posted now (a read the pool refuses leaves a store without authorities, which the next client
  // to ask reads again).
  static std::shared_ptr<TrustStore> current(const Paths& paths);
  // The store for the variables as they are now.
  static std::shared_ptr<TrustStore> current() { return current(currentPaths()); }

  ~TrustStore();
  TrustStore(const TrustStore&) = delete;
  TrustStore& operator=(const TrustStore&) = delete;

  // Any thread, without waiting: the read is done (or given up).
  bool isReady() const;
  // What the store was made for.
  const Paths& paths() const { return _paths; }

  // Why a TLS set-up found no authorities: which could not be read, from where, and why.
  std::string unreadableText() const;

  // Off the engine thread: waits for the read, in slices of 50 ms, until it is done, `givenUp`
  // says so or kWaitBound has passed. The store (owned by this object; SSL_CTX_set1_cert_store
  // takes a reference of its own), or null when it was given up, not read within the bound or the
  // authorities could not be read.
  X509_STORE* wait(const std::function<bool()>& givenUp);
  X509_STORE* wait() {
    return wait([] { return false; });
  }
  // A client TLS context made with the store (the server's certificate checked, TLS 1.2 at
  // least, partial writes): one for every connection to start from. Null before the read is done
  // or when none could be made.
  SSL_CTX* clientContext() const;

  // Reads of the authorities so far in the process (for checks).
  static std::size_t readCount();

 private:
  explicit TrustStore(Paths paths);
  void read();
  // The read will not happen (the pool refused it, or the exit's close cancelled it): the store
  // counts as read without authorities, for the reason given.
  void giveUp(const char* why);

  const Paths _paths;
  mutable std::mutex _mutex;
  std::condition_variable _done;
  bool _ready = false;
  const char* _givenUp = nullptr;  // why the read will not happen
  X509_STORE* _store = nullptr;  // written by the reader, then read-only
  SSL_CTX* _context = nullptr;
};

}  // namespace network
}  // namespace engine2d
