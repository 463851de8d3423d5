#include "engine/network/RemoteImages.h"

#include <strings.h>

#include <cctype>
#include <chrono>
#include <cstdlib>
#include <unordered_set>
#include <vector>

#include "engine/Director.h"
#include "engine/Scheduler.h"
#include "engine/WorkerPool.h"
#include "engine/http/HttpClient.h"
#include "engine/network/NameResolver.h"
#include "engine/renderer/Image.h"
#include "engine/renderer/Texture2D.h"
#include "engine/renderer/TextureCache.h"

namespace engine2d {
namespace network {

using wsdetail::NameLookup;

namespace {

constexpr std::size_t kMaxHeaderBytes = 64 * 1024;

// A zero byte would cut the URL the transfer is given short of the one the texture is kept under.
bool urlAllowed(const std::string& url) {
  if (url.find('\0') != std::string::npos) return false;
  return strncasecmp(url.c_str(), "http://", 7) == 0 || strncasecmp(url.c_str(), "https://", 8) == 0;
}

// The host name (or address, without brackets) and port an http(s) URL connects to.
struct Target {
  std::string name;
  int port = 0;
};
Target targetOf(const std::string& url) {
  const bool tls = strncasecmp(url.c_str(), "https://", 8) == 0;
  const std::size_t start = url.find("://") + 3;
  std::size_t end = url.find_first_of("/?#", start);
  if (end == std::string::npos) end = url.size();
  std::string authority = url.substr(start, end - start);
  const std::size_t at = authority.rfind('@');
  if (at != std::string::npos) authority.erase(0, at + 1);
  std::string host = authority, port;
  if (!authority.empty() && authority[0] == '[') {
    const std::size_t close = authority.find(']');
    host = authority.substr(1, close == std::string::npos ? std::string::npos : close - 1);
    if (close != std::string::npos && close + 1 < authority.size() && authority[close + 1] == ':')
      port = authority.substr(close + 2);
  } else {
    const std::size_t colon = authority.rfind(':');
    if (colon != std::string::npos) {
      host = authority.substr(0, colon);
      port = authority.substr(colon + 1);
    }
  }
  for (char& c : host) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  const long number = port.empty() ? 0 : std::strtol(port.c_str(), nullptr, 10);
  return Target{host, number > 0 && number <= 65535 ? static_cast<int>(number) : (tls ? 443 : 80)};
}

// A name's lookup gives up after this, as a WebSocket's does.
constexpr auto kLookupTimeout = std::chrono::seconds(20);

bool statusOk(HttpResponse* response) {
  return response->isSucceed() && response->getResponseCode() >= 200 && response->getResponseCode() < 300;
}

}  // namespace

// One load, held by what it waits on: its place in the line, its transfer, its decode, its
// hand-over. Released on the engine thread.
struct RemoteImages::Load : std::enable_shared_from_this<Load> {
  std::string url;
  Done done;
  std::uint64_t generation = 0;
  HostShares::Id share = 0;        // its place in the line, 0 once it left
  HttpRequest* transfer = nullptr;  // the transfer under way, retained
  WorkerPool::Task lookup;          // the name's lookup under way
  Target target;
  std::vector<std::string> addresses;  // what a name was found at (numeric), for the transfer
  Image* image = nullptr;
  bool decoded = false;
  bool completed = false;
  Load();
  ~Load();
};

namespace {
// The loads not released yet; engine thread only.
std::unordered_set<RemoteImages::Load*>& liveLoads() {
  static auto* loads = new std::unordered_set<RemoteImages::Load*>;
  return *loads;
}
}  // namespace

RemoteImages::Load::Load() {
  liveLoads().insert(this);
  ++RemoteImages::instance()._pending;
}

RemoteImages::Load::~Load() {
  liveLoads().erase(this);
  if (transfer) transfer->release();
  if (image) image->release();
  if (!completed) --RemoteImages::instance()._pending;
}

RemoteImages& RemoteImages::instance() {
  static RemoteImages* images = new RemoteImages;  // never destroyed: a load may end during exit
  return *images;
}

RemoteImages::Limits RemoteImages::limits() const {
  const HostShares::Limits shares = _shares.limits();
  return Limits{shares.running, shares.perHost, shares.waiting};
}

void RemoteImages::setLimits(const Limits& limits) {
  _shares.setLimits(HostShares::Limits{limits.transfers, limits.perHost, limits.waiting});
}

void RemoteImages::load(const std::string& url, Done done) {
  auto load = std::make_shared<Load>();
  load->url = url;
  load->done = std::move(done);
  load->generation = _generation;
  // A cached texture completes without a transfer, on a later turn as every other load does.
  if (TextureCache::getInstance()->getTextureForKey(url)) return complete(load, Outcome::kTexture);
  if (!urlAllowed(url)) return complete(load, Outcome::kFailed);
  NameLookup::readEnvironmentOnce();
  load->target = targetOf(url);
  // An address is its own answer; a name is looked up first, off the engine thread.
  if (NameLookup::isAddress(load->target.name)) {
    NameLookup literal(load->target.name, load->target.port);
    return enterLine(load, literal.found());
  }
  lookUp(load);
}

void RemoteImages::lookUp(const std::shared_ptr<Load>& load) {
  auto found = std::make_shared<std::vector<NameLookup::Address>>();
  const Target target = load->target;
  load->lookup = Director::getInstance()->getWorkerPool()->post(
      [found, target](const WorkerPool::Token& token) {
        NameLookup lookup(target.name, target.port);
        const auto deadline = std::chrono::steady_clock::now() + kLookupTimeout;
        while (!token.isCancelled() && std::chrono::steady_clock::now() < deadline) {
          if (lookup.wait(std::chrono::milliseconds(50))) {
            *found = lookup.found();
            return;
          }
        }
      },
      [this, load, found](WorkerPool::Outcome outcome) {
        load->lookup = WorkerPool::Task();
        if (load->generation != _generation) return;  // cancelAll() has completed it
        if (outcome == WorkerPool::Outcome::kCancelled) {
          load->done = nullptr;  // the runtime that asked is ending
          return finish(load, Outcome::kFailed);
        }
        if (outcome != WorkerPool::Outcome::kRan || found->empty()) return finish(load, Outcome::kFailed);
        for (const NameLookup::Address& address : *found) load->addresses.push_back(NameLookup::numeric(address));
        enterLine(load, *found);
      },
      WorkerPool::Kind::kWaitsOnPeer);  // a name server that never answers holds it until the deadline
}

void RemoteImages::enterLine(const std::shared_ptr<Load>& load, const std::vector<NameLookup::Address>& found) {
  if (found.empty()) return complete(load, Outcome::kFailed);
  // The host is what the first address reaches: names of one server share its share.
  const HostShares::Id share = _shares.enter(NameLookup::reached(found[0]), [this, load](HostShares::Id id) {
    load->share = id;
    begin(load);
  });
  if (share == 0) complete(load, Outcome::kFailed);  // the line is full
  else if (_shares.isWaiting(share)) load->share = share;
}

void RemoteImages::cancelAll() {
  ++_generation;
  std::vector<std::shared_ptr<Load>> loads;
  for (Load* load : liveLoads()) {
    if (!load->completed) loads.push_back(load->shared_from_this());
  }
  for (const std::shared_ptr<Load>& load : loads) {
    if (load->share != 0 && _shares.isWaiting(load->share)) {
      leaveLine(*load);
      complete(load, Outcome::kFailed);
    } else if (load->transfer) {
      load->transfer->cancel();  // its callback comes soon, as a failure
    } else if (load->lookup) {
      load->lookup.cancel();  // its completion sees the new generation and leaves the load alone
      complete(load, Outcome::kFailed);
    }
  }
}

void RemoteImages::begin(const std::shared_ptr<Load>& load) {
  // One GET: the client's bound on the body keeps a picture within its size, announced or not
  // (one announced larger fails before its first byte), so no request asks for the size first.
  auto* request = new HttpRequest();
  request->setRequestType(HttpRequest::Type::GET);
  request->setUrl(load->url);
  if (!load->addresses.empty()) request->setAddresses(load->target.name, load->target.port, load->addresses);
  request->setResponseHeaderLimit(kMaxHeaderBytes);
  request->setResponseDataLimit(static_cast<std::size_t>(kMaxBytes));
  request->setResponseCallback([this, load](HttpClient*, HttpResponse* response) {
    if (load->transfer) load->transfer->release();
    load->transfer = nullptr;
    if (load->generation == _generation && statusOk(response)) {
      // The decode takes the bytes; the response keeps nothing of them.
      auto body = std::make_shared<ResponseData>(std::move(*response->getResponseData()));
      leaveLine(*load);
      auto decode = [load, body](const WorkerPool::Token&) {
        // Only this load's bytes and picture.
        load->image = new Image();
        load->decoded = load->image->initWithImageData(reinterpret_cast<const unsigned char*>(body->data()), body->size());
      };
      // Refused (its queue is full): the load fails as an unreadable picture does. Cancelled by
      // the end of the runtime that made it: its owner is gone, and only lets go of it.
      Director::getInstance()->getWorkerPool()->post(std::move(decode), [this, load](WorkerPool::Outcome outcome) {
        if (outcome == WorkerPool::Outcome::kCancelled) {
          load->done = nullptr;
          return finish(load, Outcome::kFailed);
        }
        finish(load, outcome == WorkerPool::Outcome::kRan ? Outcome::kTexture : Outcome::kUndecodable);
      });
    } else {
      fail(load);
    }
  });
  load->transfer = request;  // the creation reference; the client holds its own
  HttpClient::getInstance()->send(request);
}

void RemoteImages::fail(const std::shared_ptr<Load>& load) {
  leaveLine(*load);
  complete(load, Outcome::kFailed);
}

void RemoteImages::leaveLine(Load& load) {
  const HostShares::Id share = load.share;
  load.share = 0;
  _shares.leave(share);  // may start the next load in line
}

void RemoteImages::complete(const std::shared_ptr<Load>& load, Outcome outcome) {
  // Never inside load(): on a later turn.
  Director::getInstance()->getScheduler()->performFunctionInEngineThread([this, load, outcome] { finish(load, outcome); });
}

void RemoteImages::finish(const std::shared_ptr<Load>& load, Outcome outcome) {
  if (load->completed) return;
  load->completed = true;
  --_pending;
  Outcome result = load->generation == _generation ? outcome : Outcome::kFailed;
  Texture2D* texture = nullptr;
  if (result == Outcome::kTexture) {
    TextureCache* cache = TextureCache::getInstance();
    texture = cache->getTextureForKey(load->url);
    if (!texture && load->image && load->decoded) texture = cache->addImage(load->image, load->url);
    if (!texture) result = Outcome::kUndecodable;
  }
  Done done = std::move(load->done);
  if (done) done(result, texture);
}

}  // namespace network
}  // namespace engine2d
