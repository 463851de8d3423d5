#include "engine/network/WebSocket.h"

#include <openssl/ssl.h>

#include "engine/Director.h"
#include "engine/Scheduler.h"
#include "engine/network/NameResolver.h"
#include "engine/network/TrustStore.h"
#include "engine/network/WebSocketConnector.h"
#include "engine/network/WebSocketFrames.h"
#include "engine/network/WebSocketService.h"

namespace engine2d {
namespace network {

using namespace wsdetail;

namespace {
// How long an end of the runtime or of the process waits for connector threads that were told to
// give up; each notices within one wait slice (50 ms) of its current step.
constexpr auto kConnectorEndBound = std::chrono::milliseconds(1000);
}  // namespace

WebSocket::WebSocket() = default;

WebSocket::~WebSocket() {
  if (!_connection) return;
  _connection->owner = nullptr;
  Service::instance().dropDeleted(_connection);
}

bool WebSocket::init(Delegate& delegate, const std::string& url, const std::vector<std::string>* protocols) {
  if (_connection) return false;
  _delegate = &delegate;
  _url = url;
  _connection = std::make_shared<Connection>();
  _connection->owner = this;
  if (protocols) {
    for (const std::string& p : *protocols) {
      if (!_connection->protocols.empty()) _connection->protocols += ", ";
      _connection->protocols += p;
    }
  }
  Service::instance().attach();
  // A protocol list that would break the request line is refused like a bad URL.
  if (!parseUrl(url, *_connection) || _connection->protocols.find_first_of("\r\n") != std::string::npos) {
    // Refused before any connection: the error and the close still arrive, later.
    gLiveConnections++;
    std::shared_ptr<Connection> conn = _connection;
    Director::getInstance()->getScheduler()->performFunctionInEngineThread(
        [conn] { Service::instance().finish(conn, true); });
    return false;
  }
  if (_connection->tls) _connection->trust = TrustStore::current();
  Connectors::instance().start(_connection);
  return true;
}

void WebSocket::send(const std::string& message) {
  queue(reinterpret_cast<const unsigned char*>(message.data()), message.size(), false);
}

void WebSocket::send(const unsigned char* binaryMsg, unsigned int len) { queue(binaryMsg, len, true); }

void WebSocket::queue(const unsigned char* bytes, std::size_t len, bool binary) {
  if (_state != State::OPEN || !_connection) return;
  Service::instance().send(_connection, binary ? wsframes::kBinary : wsframes::kText, bytes, len);
}

void WebSocket::close() {
  if (!_connection || _state == State::CLOSING || _state == State::CLOSED) return;
  _state = State::CLOSING;
  Service::instance().close(_connection);
}

void WebSocket::deliverOpen(const std::string& protocol) {
  if (_state == State::CLOSED) return;
  if (_state == State::CONNECTING) _state = State::OPEN;
  _protocol = protocol;
  _delegate->onOpen(this);
}

void WebSocket::deliverMessage(Data& data) {
  // As in a browser: messages only while open, none after close().
  if (_state != State::OPEN) return;
  _delegate->onMessage(this, data);
}

void WebSocket::deliverError(ErrorCode code) {
  if (_closeDelivered) return;
  _delegate->onError(this, code);
}

void WebSocket::deliverClose() {
  if (_closeDelivered) return;
  _closeDelivered = true;
  _state = State::CLOSED;
  // Last statement: the delegate may delete this socket here.
  _delegate->onClose(this);
}

void WebSocket::initTlsLibrary() {
  // Only the first initialisation in the process decides; later ones keep its choice.
  OPENSSL_init_ssl(OPENSSL_INIT_NO_ATEXIT, nullptr);
}

void WebSocket::setNameServersForChecks(const std::string& servers) { NameLookup::setNameServers(servers); }
std::size_t WebSocket::connectingCount() { return Connectors::instance().runningCount(); }
std::size_t WebSocket::waitingToConnectCount() { return Connectors::instance().waitingCount(); }

void WebSocket::joinGivenUpConnectors() { Connectors::instance().endConnectors(false, kConnectorEndBound); }

void WebSocket::endAllConnectors() {
  Connectors::instance().endConnectors(true, kConnectorEndBound);
}

void WebSocket::setMaxMessageSize(std::size_t bytes) { gMaxMessageSize = bytes; }
std::size_t WebSocket::getMaxMessageSize() { return gMaxMessageSize.load(); }
std::size_t WebSocket::liveConnectionCount() { return gLiveConnections.load(); }
std::size_t WebSocket::queuedIncomingBytes() { return gQueuedIncomingBytes.load(); }
void WebSocket::setIncomingQueueBounds(std::size_t bytes, std::size_t messages) {
  gIncomingQueueBytes = bytes ? bytes : 1;
  gIncomingQueueMessages = messages ? messages : 1;
}

}  // namespace network
}  // namespace engine2d
