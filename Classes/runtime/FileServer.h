#pragma once
// The development runtime's upload server: one tool connection on a loopback port; every chunk
// it sends is written under the upload folder and every file is answered with a result frame.
// Three threads: receive (socket to packet queue), write (queue to files), response (results to
// the socket). The file information ("fileinfo_debug.json") keeps each file's modification time.
#include <rapidjson/document.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <list>
#include <mutex>
#include <string>
#include <thread>

#include "Classes/runtime/UploadFrame.h"

struct UploadPacket {
  runtime::FileSendProtos header;
  std::string payload;  // already inflated when the chunk was compressed
  int socket = -1;
};

struct UploadResponse {
  runtime::FileSendComplete message;
  int socket = -1;
};

// Largest payload one chunk may announce, and largest size a compressed chunk may inflate to.
constexpr std::uint64_t kMaxUploadPayload = 64u << 20;
constexpr std::uint64_t kMaxUploadRawSize = 64u << 20;
// Longest directory text makeDirectories takes, its trailing "/" included.
constexpr std::size_t kMaxDirectoryPath = 255;

// True for a relative "/"-separated name whose every component is a plain name: no absolute
// path, no "..", no ".", no empty component, no NUL.
bool isSafeUploadPath(const std::string& path);

// Writable path + "debugruntime/", "\" turned to "/", ending in one "/".
std::string uploadFolderFor(const std::string& writablePath);

// Creates every missing directory of `path`; false (errno set) when one cannot be made or the
// text is longer than kMaxDirectoryPath.
bool makeDirectories(const std::string& path);

class FileServer {
 public:
  // Created on first use with the engine's writable path.
  static FileServer* instance();
  static void releaseInstance();

  explicit FileServer(const std::string& writablePath);
  ~FileServer();

  // Binds `host` (loopback unless told otherwise) on `port` (0: any free port), listens and
  // starts the three threads. False when no socket could be bound.
  bool listen(int port, const std::string& host = "127.0.0.1");
  // The bound port; 0 before listen succeeded.
  int port() const { return _port; }
  // Why the last listen failed, in the system's words; "" when it did not.
  const std::string& listenFailure() const { return _listenFailure; }
  // Wakes and joins every thread, stops the periodic save and saves the file information once
  // more. Safe to call more than once.
  void shutdown();

  // Reads the file information and saves it every 5 s on the engine's scheduler from then on.
  void loadFileInfo();
  // Writes the file information through a temporary file and a rename. False when it failed.
  bool saveFileInfo();
  void recordFileInfo(const std::string& name, std::uint64_t mtime);
  void eraseFileInfo(const std::string& name);
  // Copy of the file information as compact JSON text (an object).
  std::string fileInfoText();
  // Calls `visit` (name, modification-time text) for each entry, under the lock.
  template <class Visit>
  void forEachFileInfo(Visit visit) {
    std::lock_guard<std::mutex> lock(_fileInfoMutex);
    for (auto it = _fileInfo.MemberBegin(); it != _fileInfo.MemberEnd(); ++it)
      if (it->name.IsString() && it->value.IsString()) visit(it->name.GetString(), it->value.GetString());
  }
  std::string fileInfoPath() const { return _uploadFolder + "/fileinfo_debug.json"; }

  void queueResponse(int socket, const std::string& name, int status, int error);

  std::string currentUploadName();
  void setCurrentUploadName(const std::string& name);
  std::string writePath() const { return _uploadFolder; }

  // Waits until the write and response queues are empty and no chunk is being written, at most
  // `seconds`; true when they are.
  bool waitIdle(double seconds);

 private:
  void receiveLoop();
  void writeLoop();
  void responseLoop();
  // One chunk read from the client; false ends the connection.
  bool receiveChunk(int client, std::string* buffer);
  void writePacket(const UploadPacket& packet);
  bool responsesSent();

  int _listenSocket = -1;
  int _port = 0;
  std::string _listenFailure;
  std::thread _responseThread, _receiveThread, _writeThread;
  std::atomic<bool> _receiveRunning{false}, _receiveStop{false};
  std::atomic<bool> _writeRunning{false}, _writeStop{false};
  std::atomic<bool> _responseRunning{false}, _responseStop{false};

  std::mutex _socketMutex;  // guards _listenSocket and _clientSocket against shutdown
  int _clientSocket = -1;

  std::list<UploadPacket> _packetQueue;
  std::list<UploadResponse> _responseQueue;
  std::mutex _packetMutex, _responseMutex;
  std::condition_variable _packetReady, _responseReady, _idle;
  bool _writing = false;     // a packet is out of the queue and not finished (under _packetMutex)
  bool _responding = false;  // a result is out of the queue and not sent (under _responseMutex)

  rapidjson::Document _fileInfo;
  std::mutex _fileInfoMutex;
  bool _saveScheduled = false;

  std::string _uploadingName;
  std::mutex _uploadingNameMutex;
  std::string _receiveFailedName;  // receive thread only
  std::string _writeFailedName;    // write thread only
  std::string _uploadFolder;
  bool _shutDown = false;
};
