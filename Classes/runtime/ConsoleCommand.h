#pragma once
// The development tool's command channel: the console command "sendrequest" with a JSON request
// as its argument. The request runs on the engine thread and its reply goes back on the same
// console connection as 0x01, the reply's length in decimal, ":", then the reply text.
#include <atomic>
#include <cstddef>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>

class FileServer;
class RuntimeConsole;

class ConsoleCommand {
 public:
  static ConsoleCommand* instance();
  // The instance when there is one, without making it.
  static ConsoleCommand* existingInstance();
  // Stops the console and deletes the instance.
  static void releaseInstance();

  // Engine thread: adds "sendrequest" to the console, makes it listen on the console port,
  // starts the upload server on the upload port and loads its file information. Ports of 0
  // take any free port (tests).
  void start();
  void start(int consolePort, int uploadPort, const std::string& host = "127.0.0.1");

  // Console thread: queues the request for the engine thread; `connection` is the console's
  // number of the client that sent it. A client whose requests waiting there would pass
  // maxUnreadRequestBytes is dropped, and the requests it had waiting are forgotten. When the
  // requests of every connection together would pass maxTotalUnreadRequestBytes, the connection
  // with the most of them waiting (the sender's new one counted) is dropped the same way, until
  // the rest fit: a flooding peer goes, the others are served.
  void onRequest(int connection, const std::string& arguments);
  // Engine thread: parses, runs and answers one request.
  void processRequest(const std::string& text, int connection);

  // The most bytes of requests one connection may have waiting for the engine thread: twice the
  // longest line the console takes, so a tool that sends its next request before the reply to
  // the last one is never dropped for it.
  static constexpr std::size_t kDefaultMaxUnreadRequestBytes = 8u << 20;
  void setMaxUnreadRequestBytes(std::size_t bytes) { _maxUnreadRequestBytes = bytes; }
  // The most bytes of requests all connections together may have waiting: four connections at
  // their own bound.
  static constexpr std::size_t kDefaultMaxTotalUnreadRequestBytes = 4 * kDefaultMaxUnreadRequestBytes;
  void setMaxTotalUnreadRequestBytes(std::size_t bytes) { _maxTotalUnreadRequestBytes = bytes; }
  // Bytes of requests waiting for the engine thread, of every connection: each request counts
  // its text and its own entry, so a flood of empty requests is bounded too.
  std::size_t unreadRequestBytes();
  // What one waiting request with `textBytes` of text counts towards the bounds.
  static std::size_t requestCost(std::size_t textBytes);

  RuntimeConsole* console() const { return _console.get(); }
  FileServer* fileServer() const { return _fileServer; }

 private:
  ConsoleCommand();
  ~ConsoleCommand();

  struct Request {
    int connection;
    std::string text;
  };
  // Engine thread: runs the waiting requests in order while the frame's budget lasts (at least
  // one), then hands itself over again for the rest.
  void runQueuedRequests();
  // Hands a run of the queue to the engine thread.
  static void postQueuedRun();

  std::unique_ptr<RuntimeConsole> _console;
  FileServer* _fileServer = nullptr;
  std::atomic<std::size_t> _maxUnreadRequestBytes{kDefaultMaxUnreadRequestBytes};
  std::atomic<std::size_t> _maxTotalUnreadRequestBytes{kDefaultMaxTotalUnreadRequestBytes};
  std::mutex _requestsMutex;  // guards the four below
  std::deque<Request> _requests;
  std::map<int, std::size_t> _unreadBytes;  // connection -> bytes of its requests in _requests
  std::size_t _totalUnreadBytes = 0;        // the sum of _unreadBytes
  // Under _requestsMutex: forgets the connection's waiting requests; the bytes they held.
  std::size_t forgetRequestsLocked(int connection);
  bool _runPosted = false;  // a run of the queue is on its way to the engine thread
};

// The reply frame around a reply text.
std::string consoleReplyFrame(const std::string& reply);

// Clears the engine caches and runs the script again; an empty path runs the entry script. The
// entry script runs in a new script runtime, after the old game has ended (Director::restartNow),
// so what shows is the edited game and nothing of the old one still runs. Engine thread, outside
// any scheduled callback (a console request runs between the frame's steps).
bool reloadScriptFile(const std::string& path);
// Whether the script is the configured entry script (as given, or found at the same full path).
bool isEntryScript(const std::string& script);
