#pragma once
// Pictures from web servers made into textures of the engine's texture cache, under their URL.
// Each load looks a name up (on the worker pool), fetches the picture with one GET through the
// HTTP client at the addresses found, decodes it on the worker pool and makes the texture on the
// engine thread. Many transfers run at once and the rest wait in a line of bounded length, in
// which one host (the first address found and the port) holds at most its share of the transfers:
// a host that never answers or trickles holds only its own loads. Engine thread only.
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/network/HostShares.h"
#include "engine/network/NameResolver.h"

namespace engine2d {

class Texture2D;

namespace network {

class RemoteImages {
 public:
  enum class Outcome {
    kTexture,      // the texture is in the cache (loaded now, or already there)
    kUndecodable,  // bytes came that are not a picture (or the cached texture went meanwhile)
    kFailed,       // a failed or oversized transfer, a full line, or the load was cancelled
  };
  // Runs once per load on the engine thread, never before load() has returned; `texture` is the
  // cache's (null unless kTexture). A load whose decode a restart cancels lets go of it unrun: the
  // runtime that asked is ending.
  using Done = std::function<void(Outcome outcome, Texture2D* texture)>;

  struct Limits {
    std::size_t transfers = 256;  // loads with a transfer under way, all hosts together
    std::size_t perHost = 6;     // of which one host's
    std::size_t waiting = 1024;  // loads waiting for a transfer; past it a load fails at once
  };
  // The most bytes a picture may have; a larger body (announced or not) fails the load.
  static constexpr long kMaxBytes = 16L << 20;

  static RemoteImages& instance();

  void load(const std::string& url, Done done);
  // Every load under way ends: transfers stop, waiting loads give up, decoded pictures are not
  // cached. Each load's done() still runs, with kFailed, on a later turn (unless a restart's join
  // cancels its decode first, above).
  void cancelAll();

  // Loads whose done() has not run yet.
  std::size_t pendingCount() const { return _pending; }
  std::size_t transferCount() const { return _shares.runningCount(); }
  std::size_t waitingCount() const { return _shares.waitingCount(); }
  Limits limits() const;
  void setLimits(const Limits& limits);

  struct Load;

 private:
  RemoteImages() = default;
  // A name's addresses are looked up on the worker pool; with them the load waits for its host's
  // share, the host being what the first address reaches.
  void lookUp(const std::shared_ptr<Load>& load);
  void enterLine(const std::shared_ptr<Load>& load, const std::vector<wsdetail::NameLookup::Address>& found);
  void begin(const std::shared_ptr<Load>& load);
  void fail(const std::shared_ptr<Load>& load);
  // The transfer slot is free again.
  void leaveLine(Load& load);
  // Tells the owner on a later turn; finish() tells it now.
  void complete(const std::shared_ptr<Load>& load, Outcome outcome);
  void finish(const std::shared_ptr<Load>& load, Outcome outcome);

  friend struct Load;
  HostShares _shares{HostShares::Limits{256, 6, 1024}};
  std::size_t _pending = 0;
  std::uint64_t _generation = 0;  // cancelAll() starts a new one: older loads cache nothing
};

}  // namespace network
}  // namespace engine2d
