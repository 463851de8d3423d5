#pragma once
// The development tool's command channel: the console command "sendrequest" with a JSON request
// as its argument. The request runs on the engine thread and its reply goes back on the same
// console connection as 0x01, the reply's length in decimal, ":", then the reply text.
#include <memory>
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

  // Console thread: posts the request to the engine thread; `connection` is the console's number
  // of the client that sent it.
  void onRequest(int connection, const std::string& arguments);
  // Engine thread: parses, runs and answers one request.
  void processRequest(const std::string& text, int connection);

  RuntimeConsole* console() const { return _console.get(); }
  FileServer* fileServer() const { return _fileServer; }

 private:
  ConsoleCommand();
  ~ConsoleCommand();

  std::unique_ptr<RuntimeConsole> _console;
  FileServer* _fileServer = nullptr;
};

// The reply frame around a reply text.
std::string consoleReplyFrame(const std::string& reply);

// Clears the engine caches and runs the script again; an empty path runs the entry script.
bool reloadScriptFile(const std::string& path);
