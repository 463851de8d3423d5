#pragma once
// Shared pieces of the WebSocket and Socket.IO tests: the Node.js servers (started on 127.0.0.1
// port 0, the port read from their standard output), a raw WebSocket server for hostile frames
// and packets, and a host fixture that runs frames of the real director until a condition holds.
#include <js/Conversions.h>  // JS::ToString
#include <openssl/evp.h>
#include <openssl/sha.h>
#include <time.h>  // clock_gettime

#include <chrono>
#include <cstring>
#include <algorithm>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "engine/Application.h"
#include "engine/Director.h"
#include "engine/Scheduler.h"
#include "common/RealLoop.h"
#include "manual/host_test_support.h"
#include "network/node_server.h"
#include "services/net_test_server.h"

namespace nettest {

// A one-connection WebSocket server on raw bytes: answers the handshake, then sends whatever the
// test hands it, well-formed or not.
class RawWebSocketServer : public TestServer {
 public:
  // Accepts the client and answers its upgrade request; the request text lands in request().
  bool handshake(int timeoutMs = 30000) {
    return handshakeReplying([](const std::string& accept) {
      return "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
             "Sec-WebSocket-Accept: " + accept + "\r\n\r\n";
    }, timeoutMs);
  }
  // The same with a reply of the test's own, given the accept value the request asks for.
  bool handshakeReplying(const std::function<std::string(const std::string& accept)>& reply, int timeoutMs = 30000) {
    if (!accept(timeoutMs)) return false;
    _request.clear();
    while (_request.find("\r\n\r\n") == std::string::npos) {
      std::vector<uint8_t> byte = read(1, timeoutMs);
      if (byte.empty()) return false;
      _request.push_back(static_cast<char>(byte[0]));
    }
    std::string key = header("Sec-WebSocket-Key");
    std::string magic = key + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
    unsigned char digest[20];
    SHA1(reinterpret_cast<const unsigned char*>(magic.data()), magic.size(), digest);
    char accepted[64] = {};
    EVP_EncodeBlock(reinterpret_cast<unsigned char*>(accepted), digest, 20);
    std::string text = reply(accepted);
    return sendAll(text.data(), text.size());
  }
  const std::string& request() const { return _request; }
  std::string header(const std::string& name) const {
    std::string needle = "\r\n" + name + ": ";
    std::size_t at = _request.find(needle);
    if (at == std::string::npos) return "";
    at += needle.size();
    return _request.substr(at, _request.find("\r\n", at) - at);
  }

  // A frame as a server sends it (unmasked), with the given first byte (FIN, RSV, opcode).
  static std::vector<uint8_t> frame(uint8_t head, const std::string& payload) {
    std::vector<uint8_t> bytes{head};
    std::size_t n = payload.size();
    if (n < 126) {
      bytes.push_back(static_cast<uint8_t>(n));
    } else if (n < 65536) {
      bytes.push_back(126);
      bytes.push_back(static_cast<uint8_t>(n >> 8));
      bytes.push_back(static_cast<uint8_t>(n));
    } else {
      bytes.push_back(127);
      for (int shift = 56; shift >= 0; shift -= 8) bytes.push_back(static_cast<uint8_t>(uint64_t(n) >> shift));
    }
    bytes.insert(bytes.end(), payload.begin(), payload.end());
    return bytes;
  }
  bool sendText(const std::string& text) {
    std::vector<uint8_t> bytes = frame(0x81, text);
    return sendAll(bytes.data(), bytes.size());
  }
  bool sendBytes(const std::vector<uint8_t>& bytes) { return sendAll(bytes.data(), bytes.size()); }

  // One frame from the client (masked): opcode and unmasked payload; false when none came.
  bool readFrame(int* opcode, std::string* payload, int timeoutMs = 30000) {
    std::vector<uint8_t> head = read(2, timeoutMs);
    if (head.size() != 2) return false;
    *opcode = head[0] & 0x0f;
    uint64_t n = head[1] & 0x7f;
    if (n == 126 || n == 127) {
      std::vector<uint8_t> ext = read(n == 126 ? 2 : 8, timeoutMs);
      n = 0;
      for (uint8_t b : ext) n = (n << 8) | b;
    }
    std::vector<uint8_t> mask = (head[1] & 0x80) ? read(4, timeoutMs) : std::vector<uint8_t>{0, 0, 0, 0};
    std::vector<uint8_t> body = read(static_cast<std::size_t>(n), timeoutMs);
    if (mask.size() != 4 || body.size() != n) return false;
    payload->resize(body.size());
    for (std::size_t i = 0; i < body.size(); ++i) (*payload)[i] = static_cast<char>(body[i] ^ mask[i % 4]);
    return true;
  }
  // The status code of the client's close frame, skipping other frames; 0 when none came.
  int readCloseCode(int timeoutMs = 30000) {
    int opcode;
    std::string payload;
    while (readFrame(&opcode, &payload, timeoutMs)) {
      if (opcode == 8) {
        return payload.size() >= 2 ? (static_cast<uint8_t>(payload[0]) << 8) | static_cast<uint8_t>(payload[1]) : 1005;
      }
    }
    return 0;
  }

 private:
  std::string _request;
};

using testloop::RealLoop;

}  // namespace nettest

// A running host with the given registrations; frames of the real director deliver the events.
class NetworkTest : public HostTest {
 protected:
  void registerAndStart(std::initializer_list<scripthost::RegisterCallback> callbacks) {
    for (auto callback : callbacks) ScriptingCore::getInstance()->addRegistrationCallback(callback);
    HostTest::SetUp();
  }
  void SetUp() override {}

  void frame() { engine2d::Director::getInstance()->mainLoop(); }
  // Runs frames until the condition holds or the deadline passes: generous, as a thread-sanitizer
  // build beside busy cores moves tens of megabytes slowly.
  bool framesUntil(const std::function<bool()>& done, int seconds = 120) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < deadline) {
      if (done()) return true;
      frame();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return done();
  }
  // Runs frames until the condition holds, for as long as `progress` keeps changing: a loaded
  // machine (a thread-sanitizer build beside busy cores) may deliver slowly, but a delivery that
  // stops shows within `stallSeconds`.
  bool framesWhileProgressing(const std::function<bool()>& done, const std::function<std::string()>& progress,
                              int stallSeconds = 60) {
    std::string last = progress();
    auto stallAt = std::chrono::steady_clock::now() + std::chrono::seconds(stallSeconds);
    for (;;) {
      if (done()) return true;
      frame();
      const std::string now = progress();
      if (now != last) {
        last = now;
        stallAt = std::chrono::steady_clock::now() + std::chrono::seconds(stallSeconds);
      } else if (std::chrono::steady_clock::now() > stallAt) {
        return done();
      }
    }
  }
  void framesFor(std::chrono::milliseconds duration) {
    auto end = std::chrono::steady_clock::now() + duration;
    while (std::chrono::steady_clock::now() < end) {
      frame();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  void run(const std::string& source) {
    JS::RootedValue v(cx);
    ASSERT_TRUE(eval(source.c_str(), &v)) << source << "\n" << pendingMessage();
  }
  std::string str(const std::string& source) {
    JS::RootedValue v(cx);
    if (!eval(source.c_str(), &v)) {
      ADD_FAILURE() << source << ": " << pendingMessage();
      return "<error>";
    }
    if (!v.isString()) return "<not a string>";
    JS::RootedString s(cx, v.toString());
    JS::UniqueChars chars = JS_EncodeStringToUTF8(cx, s);
    return chars ? chars.get() : "";
  }
  bool until(const std::string& condition, int seconds = 120) {
    return framesUntil([&] { return str("String(" + condition + ")") == "true"; }, seconds);
  }
  // The message of the error the source raises, or "no error".
  std::string raised(const std::string& source) {
    return str("(function () { try { " + source + "; return 'no error'; } catch (e) { return String(e.message); } })()");
  }
  std::string pendingMessage() {
    if (!JS_IsExceptionPending(cx)) return "";
    JS::RootedValue e(cx);
    JS_GetPendingException(cx, &e);
    JS_ClearPendingException(cx);
    JS::RootedString s(cx, JS::ToString(cx, e));
    JS::UniqueChars chars = s ? JS_EncodeStringToUTF8(cx, s) : nullptr;
    return chars ? chars.get() : "";
  }
};
