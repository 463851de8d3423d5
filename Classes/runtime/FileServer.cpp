/*
 * Runs the upload server: the receive thread accepts one connection, reads framed chunks, inflates
 * compressed ones and queues them as packets; the write thread writes each packet under the upload
 * folder; the response thread sends each queued result frame back on the socket. When a chunk of a
 * file fails, its name is marked on the failing side (_receiveFailedName or _writeFailedName), so
 * that file's later chunks are skipped until a chunk with index 1 starts it anew. _idle is
 * notified each time a packet is written or a result is sent, and waitIdle and the end of
 * receiveLoop wait on it. The file information is a JSON object that maps an upload name to its
 * modification-time text; it has its own mutex and is saved every 5 s through a temporary file.
 */
#include "Classes/runtime/FileServer.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>

#include "engine/Director.h"
#include "engine/FileUtils.h"
#include "engine/JsonReading.h"
#include "engine/Log.h"
#include "engine/Scheduler.h"

namespace {

// The instance that instance() makes; releaseInstance deletes it and sets this back to null, so
// the next instance() call makes a new one.
FileServer* g_instance = nullptr;
// Size of the buffer one connection reuses: 1 MiB. Each chunk header is read into it, and payloads
// pass through it in steps of at most this size.
constexpr std::size_t kReceiveBufferSize = 1u << 20;
// Bound of one wait for the queues to drain; the wait is woken as each packet and result is done.
constexpr std::chrono::milliseconds kIdleCheck{50};

}  // namespace

// Walks the components between '/' separators. For "a/b.txt" the components are "a" and then
// "b.txt", and the last one returns true. For "a//b", "a/" and "./a" the loop meets an empty or
// "." component and returns false. The NUL check is needed because fopen takes c_str, which would
// stop at the NUL.
bool isSafeUploadPath(const std::string& path) {
  if (path.empty() || path[0] == '/' || path.find('\0') != std::string::npos) return false;
  std::size_t start = 0;
  for (;;) {
    std::size_t end = path.find('/', start);
    // When no '/' is left, the component runs to the end of the text.
    std::string component = path.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (component.empty() || component == "." || component == "..") return false;
    if (end == std::string::npos) return true;
    start = end + 1;
  }
}

// For the writable path "C:\data\" the result is "C:/data/debugruntime/": the suffix is appended
// first and the backslashes are turned after that.
std::string uploadFolderFor(const std::string& writablePath) {
  std::string folder = writablePath + "debugruntime/";
  for (char& c : folder)
    if (c == '\\') c = '/';
  if (folder.back() != '/') folder += '/';
  return folder;
}

// Creates each prefix that ends at a '/', shortest first. "a/b/c" becomes "a/b/c/", and "a", "a/b"
// and "a/b/c" are checked in turn; each one that stat cannot find is made with mode 0755.
bool makeDirectories(const std::string& path) {
  std::string text = path;
  if (text.empty() || text.back() != '/') text += '/';
  // After the trailing '/' is added, a one-character text can only be "/". That is the root, so
  // there is nothing to make.
  if (text.size() < 2) return true;
  if (text.size() > kMaxDirectoryPath) {
    errno = ENAMETOOLONG;
    return false;
  }
  // Starting at 1 skips the leading '/' of an absolute path; stopping there would stat an empty
  // string.
  for (std::size_t i = 1; i < text.size(); ++i) {
    if (text[i] != '/') continue;
    // Cutting the text at this '/' makes c_str end at this prefix; the '/' is put back after the
    // check.
    text[i] = '\0';
    struct stat st;
    if (::stat(text.c_str(), &st) != 0) {
      // EEXIST is accepted because the directory can appear between the stat and the mkdir.
      if (::mkdir(text.c_str(), 0755) != 0 && errno != EEXIST) {
        std::perror("mkdir error");
        return false;
      }
    }
    text[i] = '/';
  }
  return true;
}

FileServer* FileServer::instance() {
  if (!g_instance) g_instance = new FileServer(engine2d::FileUtils::getInstance()->getWritablePath());
  return g_instance;
}

void FileServer::releaseInstance() {
  delete g_instance;
  g_instance = nullptr;
}

// The file information starts as an empty object, so recordFileInfo and forEachFileInfo work
// before loadFileInfo has run.
FileServer::FileServer(const std::string& writablePath) : _uploadFolder(uploadFolderFor(writablePath)) {
  _fileInfo.SetObject();
}

// The destructor stops and joins every thread first, so no thread is still running on a deleted
// instance.
FileServer::~FileServer() { shutdown(); }

bool FileServer::listen(int port, const std::string& host) {
  // One listen per instance: a second call, or a call after shutdown, returns false and leaves the
  // socket untouched.
  if (_listenSocket >= 0 || _shutDown) return false;
  const std::string service = std::to_string(port);
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  // AI_NUMERICSERV reads the port text as a number, with no service lookup. AI_PASSIVE with an
  // empty host binds every IPv4 address.
  hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
  addrinfo* addresses = nullptr;
  int rc = ::getaddrinfo(host.empty() ? nullptr : host.c_str(), service.c_str(), &hints, &addresses);
  // Cleared only after the lookup, so listenFailure describes this call's failure alone.
  _listenFailure.clear();
  if (rc != 0) {
    std::fprintf(stderr, "net_listen error for %s: %s\n", service.c_str(), gai_strerror(rc));
    _listenFailure = gai_strerror(rc);
    return false;
  }
  int fd = -1;
  int error = 0;
  // Tries each resolved address in turn and keeps the first that binds. If none binds, the errno
  // of the last failure is reported.
  for (addrinfo* a = addresses; a; a = a->ai_next) {
    int candidate = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
    if (candidate < 0) {
      error = errno;
      continue;
    }
    int one = 1;
    ::setsockopt(candidate, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (::bind(candidate, a->ai_addr, a->ai_addrlen) == 0) {
      fd = candidate;
      break;
    }
    error = errno;
    ::close(candidate);
  }
  ::freeaddrinfo(addresses);
  if (fd < 0) {
    errno = error;
    std::perror("net_listen:");
    _listenFailure = std::strerror(error);
    return false;
  }
  sockaddr_in bound{};
  socklen_t length = sizeof bound;
  // A backlog of one pending connection. getsockname reads back the port actually bound, which is
  // the port the system picked when 0 was asked.
  if (::listen(fd, 1) != 0 || ::getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &length) != 0) {
    error = errno;
    std::perror("net_listen:");
    _listenFailure = std::strerror(error);
    ::close(fd);
    return false;
  }
  // With port 0 the system picks a free port, for example 54321, and port() then returns 54321.
  _port = ntohs(bound.sin_port);
  char text[INET_ADDRSTRLEN];
  if (::inet_ntop(AF_INET, &bound.sin_addr, text, sizeof text))
    engine2d::log("Console: listening on  %s : %d", text, _port);
  else
    std::perror("inet_ntop");

  {
    // Set under _socketMutex because shutdown reads it under the same lock.
    std::lock_guard<std::mutex> lock(_socketMutex);
    _listenSocket = fd;
  }
  // Each flag is up before its thread exists, so a shutdown right after listen still joins it.
  _receiveRunning = true;
  _receiveThread = std::thread(&FileServer::receiveLoop, this);
  _writeRunning = true;
  _writeThread = std::thread(&FileServer::writeLoop, this);
  _responseRunning = true;
  _responseThread = std::thread(&FileServer::responseLoop, this);
  return true;
}

void FileServer::shutdown() {
  _receiveStop = true;
  {
    std::lock_guard<std::mutex> lock(_packetMutex);
    // The write and response stop flags are set under their queue's mutex. A thread that has just
    // tested its wait predicate therefore cannot miss the notify that follows.
    _writeStop = true;
  }
  _packetReady.notify_all();
  {
    std::lock_guard<std::mutex> lock(_responseMutex);
    _responseStop = true;
  }
  _responseReady.notify_all();
  // Wakes the receive thread while it waits for the queues to drain, so it sees _receiveStop.
  _idle.notify_all();
  {
    // Wakes a receive thread blocked in accept or recv; the descriptors are closed after the join
    // so that no other file can take their numbers while a thread still uses them.
    std::lock_guard<std::mutex> lock(_socketMutex);
    if (_listenSocket >= 0) ::shutdown(_listenSocket, SHUT_RDWR);
    if (_clientSocket >= 0) ::shutdown(_clientSocket, SHUT_RDWR);
  }
  // Packets and results still queued are dropped: each loop tests its stop flag before it takes
  // from its queue.
  if (_receiveThread.joinable()) _receiveThread.join();
  if (_writeThread.joinable()) _writeThread.join();
  if (_responseThread.joinable()) _responseThread.join();
  {
    std::lock_guard<std::mutex> lock(_socketMutex);
    if (_listenSocket >= 0) ::close(_listenSocket);
    if (_clientSocket >= 0) ::close(_clientSocket);
    _listenSocket = _clientSocket = -1;
  }
  // The periodic save is unscheduled before the final save, so after shutdown the scheduler holds
  // no callback to this instance.
  if (_saveScheduled) {
    _saveScheduled = false;
    engine2d::Director::getInstance()->getScheduler()->unschedule("fileinfo", this);
    saveFileInfo();
  }
  // With this set, listen and loadFileInfo refuse to start anything again.
  _shutDown = true;
}

void FileServer::receiveLoop() {
  int listenSocket;
  {
    std::lock_guard<std::mutex> lock(_socketMutex);
    listenSocket = _listenSocket;
  }
  int client = -1;
  while (!_receiveStop) {
    // accept4 is retried only after EINTR. Any other failure, including the one caused by
    // shutdown's SHUT_RDWR, ends the loop with no client.
    client = ::accept4(listenSocket, nullptr, nullptr, SOCK_CLOEXEC);
    if (client >= 0 || errno != EINTR) break;
  }
  if (client >= 0) {
    std::unique_lock<std::mutex> lock(_socketMutex);
    // Checked again under the lock. If shutdown ran its socket step between the accept and here,
    // it could not see this client, so the client is closed here instead.
    if (_receiveStop) {
      ::close(client);
      client = -1;
    } else {
      _clientSocket = client;
    }
  }
  if (client >= 0) {
    std::string buffer(kReceiveBufferSize, '\0');
    // Reads chunks until one returns false (a read failure, an unparsable header or an oversized
    // payload) or until a stop.
    while (!_receiveStop && receiveChunk(client, &buffer)) {
    }
    // The connection ends once the chunks already received are written and answered; the
    // descriptor itself stays open until shutdown, so its number cannot be reused meanwhile.
    while (!_receiveStop && !waitIdle(0.0)) {
      std::unique_lock<std::mutex> lock(_packetMutex);
      _idle.wait_for(lock, kIdleCheck);
    }
    ::shutdown(client, SHUT_RDWR);
  }
  _receiveRunning = false;
}

// A frame is the magic, the rest of the head (which decodeFrameHead turns into the header length),
// the header of that length, and then payload_size bytes of payload.
bool FileServer::receiveChunk(int client, std::string* buffer) {
  unsigned char head[runtime::kFrameHeadSize];
  // A block of twelve bytes that is not the magic is dropped whole.
  for (;;) {
    if (!runtime::readExact(client, head, runtime::kFrameMagicSize)) return false;
    if (std::memcmp(head, runtime::kFrameMagic, runtime::kFrameMagicSize) == 0) break;
    // A stop between blocks ends the search, so a stream with no magic in it cannot keep the
    // thread from exiting.
    if (_receiveStop) return false;
  }
  if (!runtime::readExact(client, head + runtime::kFrameMagicSize, 4)) return false;
  const runtime::FrameHead frame = runtime::decodeFrameHead(head);
  std::string& bytes = *buffer;
  if (!runtime::readExact(client, &bytes[0], frame.headerLength)) return false;

  runtime::FileSendProtos partial;
  // When parsing fails, `partial` may still carry the path, so the failure can be reported for the
  // right file.
  std::optional<runtime::FileSendProtos> parsed = runtime::parseChunkHeader(bytes.data(), frame.headerLength, &partial);
  if (!parsed) {
    // The payload's length is not known: the stream cannot be followed any further.
    if (partial.has_path()) queueResponse(client, partial.path(), runtime::kUploadReceiveFailed, EPROTO);
    return false;
  }
  UploadPacket packet;
  packet.header = std::move(*parsed);
  packet.socket = client;
  const runtime::FileSendProtos& header = packet.header;
  const std::uint64_t payloadSize = header.payload_size();
  // Checked before any payload memory is allocated. The connection ends with an EFBIG result for
  // the file.
  if (payloadSize > kMaxUploadPayload) {
    queueResponse(client, header.path(), runtime::kUploadReceiveFailed, EFBIG);
    return false;
  }
  // A first chunk clears the failure mark, so a failed file can be sent again. A later chunk of a
  // file that failed on receive is read through the buffer and thrown away; this keeps the stream
  // in step without queuing a write.
  if (header.chunk_index() == 1) {
    _receiveFailedName.clear();
  } else if (header.path() == _receiveFailedName) {
    std::size_t left = static_cast<std::size_t>(payloadSize);
    while (left > 0) {
      std::size_t step = std::min(left, bytes.size());
      if (!runtime::readExact(client, &bytes[0], step)) return false;
      left -= step;
    }
    return true;
  }
  // The payload is gathered through the buffer: a 2.5 MiB payload is read in steps of 1, 1 and 0.5
  // MiB.
  std::string payload(static_cast<std::size_t>(payloadSize), '\0');
  std::size_t done = 0;
  while (done < payload.size()) {
    std::size_t step = std::min(payload.size() - done, bytes.size());
    if (!runtime::readExact(client, &bytes[0], step)) return false;
    std::memcpy(&payload[done], bytes.data(), step);
    done += step;
  }
  if (header.compression() == runtime::FileSendProtos::ZLIB) {
    // A raw size above 64 MiB is refused with Z_MEM_ERROR before anything is allocated. The
    // payload has already been read, so the stream stays in step and the connection goes on.
    if (header.raw_size() > kMaxUploadRawSize) {
      queueResponse(client, header.path(), runtime::kUploadInflateFailed, Z_MEM_ERROR);
      return true;
    }
    // The announced raw size bounds the inflation: a stream that inflates further fails.
    std::string raw(static_cast<std::size_t>(header.raw_size()), '\0');
    uLongf rawLength = static_cast<uLongf>(raw.size());
    int z = ::uncompress(reinterpret_cast<Bytef*>(&raw[0]), &rawLength, reinterpret_cast<const Bytef*>(payload.data()),
                         static_cast<uLong>(payload.size()));
    // Any zlib failure, including Z_BUF_ERROR when the data inflates past raw_size, is reported,
    // and the chunk is not queued.
    if (z != Z_OK) {
      queueResponse(client, header.path(), runtime::kUploadInflateFailed, z);
      return true;
    }
    // uncompress sets rawLength to the number of bytes it produced, which may be fewer than
    // announced.
    raw.resize(rawLength);
    payload.swap(raw);
  }
  packet.payload = std::move(payload);
  {
    std::lock_guard<std::mutex> lock(_packetMutex);
    _packetQueue.push_back(std::move(packet));
  }
  _packetReady.notify_one();
  return true;
}

void FileServer::writeLoop() {
  for (;;) {
    UploadPacket packet;
    {
      std::unique_lock<std::mutex> lock(_packetMutex);
      // Sleeps until a packet is queued or a stop arrives. A stop wins even when packets are
      // waiting.
      _packetReady.wait(lock, [this] { return _writeStop || !_packetQueue.empty(); });
      if (_writeStop) break;
      packet = std::move(_packetQueue.front());
      _packetQueue.pop_front();
      // Marked busy under the same lock that took the packet, so waitIdle never sees an empty
      // queue while a packet is still in hand.
      _writing = true;
    }
    writePacket(packet);
    {
      std::lock_guard<std::mutex> lock(_packetMutex);
      _writing = false;
    }
    // Wakes waitIdle and the receive thread's drain wait.
    _idle.notify_all();
  }
  _writeRunning = false;
}

void FileServer::writePacket(const UploadPacket& packet) {
  const runtime::FileSendProtos& header = packet.header;
  const std::string& path = header.path();
  // Chunk index 1 truncates the file ("wb") and later chunks append ("ab"). The 'e' flag opens the
  // file close-on-exec (a glibc extension).
  const bool first = header.chunk_index() == 1;
  if (first) {
    _writeFailedName.clear();
  } else if (path == _writeFailedName) {
    return;
  }
  // The name is set before the path check, so currentUploadName also reports a refused name.
  setCurrentUploadName(path);
  // Checked on the text alone, before any directory is made: nothing lands outside the folder.
  if (!isSafeUploadPath(path)) {
    queueResponse(packet.socket, path, runtime::kUploadOpenFailed, EACCES);
    return;
  }
  const std::string target = _uploadFolder + path;
  // Makes the parent directories first: for "scripts/main.lua" under folder F that is "F/scripts".
  makeDirectories(target.substr(0, target.rfind('/')));
  std::FILE* file = std::fopen(target.c_str(), first ? "wbe" : "abe");
  if (!file) {
    queueResponse(packet.socket, path, runtime::kUploadOpenFailed, errno);
    return;
  }
  const std::string& payload = packet.payload;
  if (!payload.empty() && std::fwrite(payload.data(), 1, payload.size(), file) != payload.size()) {
    // fwrite need not set errno, so EIO is reported when errno is 0.
    int error = errno ? errno : EIO;
    std::fclose(file);
    queueResponse(packet.socket, path, runtime::kUploadWriteFailed, error);
    return;
  }
  // Cleared so that a leftover errno is not reported for a fclose that fails without setting one.
  errno = 0;
  if (std::fclose(file) != 0) {
    // Buffered bytes that never reached the disk (a full disk shows here).
    queueResponse(packet.socket, path, runtime::kUploadWriteFailed, errno ? errno : EIO);
    return;
  }
  // Only the first chunk records the modification time and queues an ok result. Later chunks that
  // succeed send nothing.
  if (first) {
    recordFileInfo(path, header.mtime());
    queueResponse(packet.socket, path, runtime::kUploadOk, 0);
  }
}

void FileServer::responseLoop() {
  for (;;) {
    UploadResponse response;
    {
      std::unique_lock<std::mutex> lock(_responseMutex);
      _responseReady.wait(lock, [this] { return _responseStop || !_responseQueue.empty(); });
      if (_responseStop) break;
      response = std::move(_responseQueue.front());
      _responseQueue.pop_front();
      // _responding stays up while the frame is sent, so responsesSent returns false until the
      // socket write has returned.
      _responding = true;
    }
    const runtime::FileSendComplete& message = response.message;
    std::string frame = runtime::encodeResultFrame(message.path(), message.status(), message.os_error());
    // A result that cannot be framed or sent is dropped.
    if (!frame.empty()) runtime::writeAll(response.socket, frame.data(), frame.size());
    engine2d::log("responseFile:%s,result:%d", message.path().c_str(), static_cast<int>(message.status()));
    {
      std::lock_guard<std::mutex> lock(_responseMutex);
      _responding = false;
    }
    _idle.notify_all();
  }
  _responseRunning = false;
}

void FileServer::queueResponse(int socket, const std::string& name, int status, int error) {
  // Marks the name on the side that failed. Receive and inflate failures make receiveChunk skip
  // the file's later chunks; open and write failures make writePacket skip them. Each thread sets
  // only its own mark.
  if (status == runtime::kUploadReceiveFailed || status == runtime::kUploadInflateFailed) _receiveFailedName = name;
  if (status == runtime::kUploadOpenFailed || status == runtime::kUploadWriteFailed) _writeFailedName = name;
  UploadResponse response;
  response.message.set_path(name);
  response.message.set_status(static_cast<runtime::FileSendComplete::ResultType>(status));
  response.message.set_os_error(error);
  response.socket = socket;
  {
    std::lock_guard<std::mutex> lock(_responseMutex);
    _responseQueue.push_back(std::move(response));
  }
  _responseReady.notify_one();
}

bool FileServer::responsesSent() {
  std::lock_guard<std::mutex> lock(_responseMutex);
  return _responseQueue.empty() && !_responding;
}

// Polls both queues and sleeps on _idle for at most 50 ms between checks. With 0 seconds it checks
// once and returns.
bool FileServer::waitIdle(double seconds) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                                                std::chrono::duration<double>(seconds));
  for (;;) {
    bool packetsDone, responsesDone;
    {
      std::lock_guard<std::mutex> lock(_packetMutex);
      packetsDone = _packetQueue.empty() && !_writing;
    }
    responsesDone = responsesSent();
    if (packetsDone && responsesDone) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::unique_lock<std::mutex> lock(_packetMutex);
    // Woken by each finished packet or result; the 50 ms bound makes it check again in any case.
    _idle.wait_for(lock, kIdleCheck);
  }
}

std::string FileServer::currentUploadName() {
  std::lock_guard<std::mutex> lock(_uploadingNameMutex);
  return _uploadingName;
}

void FileServer::setCurrentUploadName(const std::string& name) {
  std::lock_guard<std::mutex> lock(_uploadingNameMutex);
  _uploadingName = name;
}

void FileServer::loadFileInfo() {
  {
    std::lock_guard<std::mutex> lock(_fileInfoMutex);
    // A missing file leaves the current information as it is; text that does not parse leaves an
    // empty object.
    if (std::FILE* file = std::fopen(fileInfoPath().c_str(), "re")) {
      std::string text;
      char chunk[4096];
      std::size_t got;
      while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0) text.append(chunk, got);
      std::fclose(file);
      // Bounded: the record is written back through the recursive writer.
      if (!engine2d::parseJsonBounded(_fileInfo, text.data(), text.size())) _fileInfo.SetNull();
    }
    if (!_fileInfo.IsObject()) _fileInfo.SetObject();
  }
  // Schedules the 5 s save only once. After shutdown it is not scheduled, because shutdown's
  // unschedule has already run.
  if (!_saveScheduled && !_shutDown) {
    _saveScheduled = true;
    engine2d::Director::getInstance()->getScheduler()->schedule([this](float) { saveFileInfo(); }, this, 5.0f,
                                                               false, "fileinfo");
  }
}

std::string FileServer::fileInfoText() {
  // The lock is held only while the document is serialised.
  rapidjson::StringBuffer buffer;
  rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
  std::lock_guard<std::mutex> lock(_fileInfoMutex);
  _fileInfo.Accept(writer);
  return std::string(buffer.GetString(), buffer.GetSize());
}

bool FileServer::saveFileInfo() {
  // Serialises under the lock but writes without it, so the write thread can record entries
  // meanwhile.
  const std::string text = fileInfoText();
  const std::string path = fileInfoPath();
  const std::string temporary = path + ".tmp";
  // The old record stays whole until the new one is complete on disk.
  std::FILE* file = std::fopen(temporary.c_str(), "we");
  if (!file) return false;
  bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
  // Flushed and fsynced before the rename, so the renamed file has its bytes on disk. Each step
  // runs even after an earlier one fails, so the file is always closed.
  written = std::fflush(file) == 0 && written;
  written = ::fsync(fileno(file)) == 0 && written;
  written = std::fclose(file) == 0 && written;
  // rename replaces the old record in one step. On any failure the temporary file is removed and
  // the old record is kept.
  if (!written || std::rename(temporary.c_str(), path.c_str()) != 0) {
    std::remove(temporary.c_str());
    return false;
  }
  return true;
}

void FileServer::recordFileInfo(const std::string& name, std::uint64_t mtime) {
  char text[24];
  // Stores the time as decimal text: mtime 12345 becomes "12345". 24 bytes hold the 20 digits of
  // the largest 64-bit value and the NUL.
  std::snprintf(text, sizeof text, "%llu", static_cast<unsigned long long>(mtime));
  std::lock_guard<std::mutex> lock(_fileInfoMutex);
  rapidjson::Document::AllocatorType& allocator = _fileInfo.GetAllocator();
  rapidjson::Value key(name.data(), static_cast<rapidjson::SizeType>(name.size()), allocator);
  // Removed first, so a name recorded twice keeps one member with the newest time. The key was
  // copied with the document's allocator, so it outlives `name`.
  _fileInfo.RemoveMember(key);
  _fileInfo.AddMember(key, rapidjson::Value(text, allocator), allocator);
}

void FileServer::eraseFileInfo(const std::string& name) {
  std::lock_guard<std::mutex> lock(_fileInfoMutex);
  // StringRef only points at `name`. The key lives just for the lookup, so no copy is made.
  rapidjson::Value key(rapidjson::StringRef(name.data(), static_cast<rapidjson::SizeType>(name.size())));
  _fileInfo.RemoveMember(key);
}
