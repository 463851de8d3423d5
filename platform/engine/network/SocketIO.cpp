#include "engine/network/SocketIO.h"

#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>
#include <strings.h>

#include <cctype>
#include <unordered_map>

#include "engine/Director.h"
#include "engine/JsonReading.h"
#include "engine/Scheduler.h"

namespace engine2d {
namespace network {

namespace {

std::unordered_map<std::string, SIOClient*>& cache() {
  static std::unordered_map<std::string, SIOClient*> clients;
  return clients;
}

bool parseJson(const std::string& text, rapidjson::Document& doc) {
  return parseJsonBounded(doc, text.data(), text.size());
}

std::string jsonText(const rapidjson::Value& value) {
  rapidjson::StringBuffer buffer;
  rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
  value.Accept(writer);
  return std::string(buffer.GetString(), buffer.GetSize());
}

std::string jsonString(const std::string& text) {
  rapidjson::StringBuffer buffer;
  rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
  writer.String(text.data(), static_cast<rapidjson::SizeType>(text.size()));
  return std::string(buffer.GetString(), buffer.GetSize());
}

// The text the delegate gets for an event's arguments (see SocketIO.h).
std::string argumentText(const rapidjson::Value& array) {
  rapidjson::SizeType count = array.Size();
  if (count <= 1) return "";
  if (count == 2) {
    const rapidjson::Value& arg = array[1];
    if (arg.IsString()) return std::string(arg.GetString(), arg.GetStringLength());
    return jsonText(arg);
  }
  rapidjson::Document rest;
  rest.SetArray();
  for (rapidjson::SizeType i = 1; i < count; ++i) rest.PushBack(rapidjson::Value(array[i], rest.GetAllocator()), rest.GetAllocator());
  return jsonText(rest);
}

// http(s)://host[:port][/nsp][?query] or ws(s)://... → the transport URL and the namespace.
bool transportFor(const std::string& uri, std::string* wsUrl, std::string* nsp) {
  std::string rest;
  std::string scheme;
  std::size_t sep = uri.find("://");
  if (sep == std::string::npos) return false;
  scheme = uri.substr(0, sep);
  rest = uri.substr(sep + 3);
  const char* wsScheme;
  if (strcasecmp(scheme.c_str(), "http") == 0 || strcasecmp(scheme.c_str(), "ws") == 0) {
    wsScheme = "ws://";
  } else if (strcasecmp(scheme.c_str(), "https") == 0 || strcasecmp(scheme.c_str(), "wss") == 0) {
    wsScheme = "wss://";
  } else {
    return false;
  }
  std::string query;
  std::size_t q = rest.find('?');
  if (q != std::string::npos) {
    query = rest.substr(q + 1);
    rest.resize(q);
  }
  std::size_t slash = rest.find('/');
  std::string host = rest.substr(0, slash);
  std::string path = slash == std::string::npos ? "/" : rest.substr(slash);
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  if (host.empty()) return false;
  for (char c : host) {
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '-' && c != ':' && c != '_') return false;
  }
  *nsp = path;
  *wsUrl = wsScheme + host + "/socket.io/?EIO=4&transport=websocket" + (query.empty() ? "" : "&" + query);
  return true;
}

}  // namespace

class SIOClient::Transport : public WebSocket::Delegate {
 public:
  explicit Transport(SIOClient* client) : _client(client) {}
  void onOpen(WebSocket*) override { _client->onOpen(); }
  void onMessage(WebSocket*, const WebSocket::Data& data) override {
    if (data.isBinary) return;  // binary attachments are not read
    _client->onText(std::string(data.bytes, static_cast<std::size_t>(data.len)));
  }
  void onClose(WebSocket*) override { _client->onTransportClosed(); }
  void onError(WebSocket*, const WebSocket::ErrorCode&) override {
    if (_client->_errorReported || !_client->_delegate) return;
    _client->_errorReported = true;
    _client->_delegate->handleError(_client, "connection failed");
  }

 private:
  SIOClient* _client;
};

SIOClient* SocketIO::connect(const std::string& uri, SIODelegate& delegate) {
  auto it = cache().find(uri);
  if (it != cache().end()) return it->second;  // disconnect() takes a client out at once
  std::string wsUrl, nsp;
  if (!transportFor(uri, &wsUrl, &nsp)) return nullptr;
  auto* client = new SIOClient(uri, nsp, delegate);
  cache()[uri] = client;  // the cache's reference
  client->start(wsUrl);
  return client;
}

std::size_t SocketIO::clientCount() { return cache().size(); }

SIOClient::SIOClient(const std::string& uri, const std::string& nsp, SocketIO::SIODelegate& delegate)
    : _uri(uri), _nsp(nsp), _delegate(&delegate) {}

SIOClient::~SIOClient() {
  Director::getInstance()->getScheduler()->unschedule("sio.ping", this);
  delete _ws;
  delete _transport;
}

bool SIOClient::start(const std::string& wsUrl) {
  _transport = new Transport(this);
  _ws = new WebSocket();
  // A refused URL still ends in the transport's close, which ends the client.
  return _ws->init(*_transport, wsUrl);
}

void SIOClient::sendPacket(const std::string& packet) {
  if (_ws && _ws->getReadyState() == WebSocket::State::OPEN) _ws->send(packet);
}

// "4" + socket packet type, then the namespace unless it is the main one.
static std::string socketPrefix(char type, const std::string& nsp) {
  std::string prefix = std::string("4") + type;
  if (nsp != "/") prefix += nsp + ",";
  return prefix;
}

void SIOClient::emit(const std::string& eventName, const std::string& payload) {
  if (_closed) return;
  std::string packet = socketPrefix('2', _nsp) + "[" + jsonString(eventName) + "," + jsonString(payload) + "]";
  if (_state == State::CONNECTED) {
    sendPacket(packet);
  } else {
    _pending.push_back(std::move(packet));
  }
}

void SIOClient::send(const std::string& text) { emit("message", text); }

void SIOClient::disconnect() {
  if (_closed) return;
  if (_state == State::CONNECTED) sendPacket(socketPrefix('1', _nsp));
  _state = State::DISCONNECTED;
  _pending.clear();
  leaveCache();
  if (_ws) _ws->close();
}

void SIOClient::leaveCache() {
  // A client on its way out is nobody's to reuse: the next connect to the URL makes a new one.
  auto it = cache().find(_uri);
  if (it != cache().end() && it->second == this) cache().erase(it);
}

void SIOClient::onOpen() {
  // The server speaks first (the Engine.IO open packet); its interval bounds the wait.
  resetPingDeadline();
  Director::getInstance()->getScheduler()->schedule([this](float dt) { checkPing(dt); }, this, 0.f, false, "sio.ping");
}

void SIOClient::resetPingDeadline() { _pingDeadline = std::chrono::steady_clock::now() + _pingInterval + _pingTimeout; }

void SIOClient::checkPing(float) {
  if (_closed || std::chrono::steady_clock::now() < _pingDeadline) return;
  // The server has gone quiet past its own time-out: the connection is dead.
  Director::getInstance()->getScheduler()->unschedule("sio.ping", this);
  _state = State::DISCONNECTED;
  leaveCache();
  if (_ws) _ws->close();
}

void SIOClient::onText(const std::string& packet) {
  if (_closed || packet.empty()) return;
  switch (packet[0]) {
    case '0': {  // open: session and heartbeat settings
      rapidjson::Document doc;
      if (_engineOpen || !parseJson(packet.substr(1), doc) || !doc.IsObject() || !doc.HasMember("pingInterval") ||
          !doc["pingInterval"].IsUint() || !doc.HasMember("pingTimeout") || !doc["pingTimeout"].IsUint()) {
        if (!_engineOpen) {
          if (_delegate && !_errorReported) {
            _errorReported = true;
            _delegate->handleError(this, "bad open packet");
          }
          disconnect();
        }
        return;
      }
      _engineOpen = true;
      _pingInterval = std::chrono::milliseconds(doc["pingInterval"].GetUint());
      _pingTimeout = std::chrono::milliseconds(doc["pingTimeout"].GetUint());
      resetPingDeadline();
      sendPacket(_nsp == "/" ? "40" : "40" + _nsp + ",");
      return;
    }
    case '1':  // close
      disconnect();
      return;
    case '2':  // ping: answer at once, with the probe text if any
      resetPingDeadline();
      sendPacket("3" + packet.substr(1));
      return;
    case '4':
      if (_engineOpen) onSocketPacket(packet.substr(1));
      return;
    default:  // pong, upgrade, noop and unknown types
      return;
  }
}

void SIOClient::onSocketPacket(const std::string& packet) {
  if (packet.empty()) return;
  char type = packet[0];
  std::size_t pos = 1;
  std::string nsp = "/";
  if (pos < packet.size() && packet[pos] == '/') {
    std::size_t comma = packet.find(',', pos);
    if (comma == std::string::npos) {
      nsp = packet.substr(pos);
      pos = packet.size();
    } else {
      nsp = packet.substr(pos, comma - pos);
      pos = comma + 1;
    }
  }
  if (nsp != _nsp) return;
  while (pos < packet.size() && std::isdigit(static_cast<unsigned char>(packet[pos]))) ++pos;  // ack id
  std::string body = packet.substr(pos);

  switch (type) {
    case '0': {  // namespace connected
      if (_state != State::CONNECTING) return;
      _state = State::CONNECTED;
      while (!_pending.empty()) {
        sendPacket(_pending.front());
        _pending.pop_front();
      }
      if (_delegate) _delegate->handleConnect(this);
      return;
    }
    case '1':  // the server left the namespace
      _state = State::DISCONNECTED;
      leaveCache();
      if (_ws) _ws->close();
      return;
    case '2': {  // event
      rapidjson::Document doc;
      if (!parseJson(body, doc) || !doc.IsArray() || doc.Empty() || !doc[0].IsString()) return;
      std::string name(doc[0].GetString(), doc[0].GetStringLength());
      std::string data = argumentText(doc);
      if (!_delegate) return;
      if (name == "message") {
        _delegate->handleMessage(this, data);
      } else {
        _delegate->dispatchEventToScript(this, name, data);
      }
      return;
    }
    case '4': {  // connection refused
      rapidjson::Document doc;
      std::string message = body;
      if (parseJson(body, doc) && doc.IsObject() && doc.HasMember("message") && doc["message"].IsString())
        message = doc["message"].GetString();
      if (_delegate && !_errorReported) {
        _errorReported = true;
        _delegate->handleError(this, message);
      }
      disconnect();
      return;
    }
    default:  // acks and binary packets are not used
      return;
  }
}

void SIOClient::onTransportClosed() {
  if (_closed) return;
  _closed = true;
  _state = State::DISCONNECTED;
  _pending.clear();
  Director::getInstance()->getScheduler()->unschedule("sio.ping", this);
  // Out of the cache first, so the delegate may connect to the same URL afresh.
  leaveCache();
  SocketIO::SIODelegate* delegate = _delegate;
  _delegate = nullptr;
  // The cache's reference goes at the end of the frame: the socket calling us is still on the
  // stack, and so may be a script holding this client.
  autorelease();
  if (delegate) delegate->handleClose(this);
}

}  // namespace network
}  // namespace engine2d
