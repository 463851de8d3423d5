/*
 * Runs the runtime's console channel, which answers JSON requests sent through the console's
 * "sendrequest" command. onRequest queues each request under _requestsMutex and bounds the bytes
 * waiting, both per connection and over all connections, dropping connections that would exceed
 * them. It posts a drain to the engine thread only when none is pending, tracked by _runPosted.
 * runQueuedRequests handles at least one request per call and more while the frame budget lasts,
 * then reposts itself for the rest. processRequest parses a request, dispatches on "cmd", and
 * sends back one framed JSON reply that echoes "cmd" and "seq".
 */
#include "Classes/runtime/ConsoleCommand.h"

#include <sys/stat.h>
#include <unistd.h>

#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <vector>

#include "Classes/runtime/FileServer.h"
#include "Classes/runtime/Runtime.h"
#include "Classes/runtime/RuntimeConfig.h"
#include "Classes/runtime/RuntimeConsole.h"
#include "engine/Application.h"
#include "engine/Director.h"
#include "engine/FileUtils.h"
#include "engine/Log.h"
#include "engine/Scheduler.h"
#include "engine/ScriptEngine.h"
#include "engine/renderer/SpriteFrame.h"
#include "engine/renderer/TextureCache.h"
#include "manual/ScriptingCore.h"

namespace {

// The one channel: instance() creates it, releaseInstance() deletes it, and existingInstance()
// only reads it.
ConsoleCommand* g_instance = nullptr;

using Writer = rapidjson::Writer<rapidjson::StringBuffer>;

// The strings of a list member; a value that is no array is an empty list, non-strings are skipped.
std::vector<std::string> stringList(const rapidjson::Value& request, const char* name, bool* present) {
  // present reports whether the member exists at all, even when it is no array, so callers can
  // tell a missing list from an empty one.
  std::vector<std::string> list;
  auto member = request.FindMember(name);
  *present = member != request.MemberEnd();
  if (!*present || !member->value.IsArray()) return list;
  for (const rapidjson::Value& item : member->value.GetArray())
    if (item.IsString()) list.emplace_back(item.GetString(), item.GetStringLength());
  return list;
}

void writeKey(Writer& writer, const std::string& key) {
  // Passes the length and asks the writer to copy, so the whole key is written, embedded NULs
  // included.
  writer.Key(key.data(), static_cast<rapidjson::SizeType>(key.size()), true);
}

// Writes `root` as the writer's Accept would, with an explicit stack instead of recursion: a
// request's "seq" comes back as it came however deep it is nested, and the parse is iterative
// too, so no depth of input reaches the engine thread's stack.
void writeValue(Writer& writer, const rapidjson::Value& root) {
  // A container still being written, with the index of its next element or member.
  struct Level {
    const rapidjson::Value* container;
    rapidjson::SizeType next;
  };
  std::vector<Level> stack;
  const rapidjson::Value* value = &root;
  // Each pass first writes the pending value: a scalar in full, or a container opened and pushed.
  // It then advances the innermost container, taking its next child as the pending value, or
  // closing it and popping it.
  for (;;) {
    if (value) {
      switch (value->GetType()) {
        case rapidjson::kNullType:
          writer.Null();
          break;
        case rapidjson::kFalseType:
          writer.Bool(false);
          break;
        case rapidjson::kTrueType:
          writer.Bool(true);
          break;
        case rapidjson::kStringType:
          writer.String(value->GetString(), value->GetStringLength(), true);
          break;
        case rapidjson::kNumberType:
          // A double comes first, then the narrowest integer kind that holds the value: 5 is
          // written as Int, 3000000000 as Uint, and -3000000000 as Int64.
          if (value->IsDouble()) writer.Double(value->GetDouble());
          else if (value->IsInt()) writer.Int(value->GetInt());
          else if (value->IsUint()) writer.Uint(value->GetUint());
          else if (value->IsInt64()) writer.Int64(value->GetInt64());
          else writer.Uint64(value->GetUint64());
          break;
        case rapidjson::kArrayType:
          writer.StartArray();
          stack.push_back({value, 0});
          break;
        case rapidjson::kObjectType:
          writer.StartObject();
          stack.push_back({value, 0});
          break;
      }
      // Cleared so the next pass takes its value from the stack.
      value = nullptr;
    }
    if (stack.empty()) return;
    Level& top = stack.back();
    if (top.container->IsArray()) {
      if (top.next < top.container->Size()) {
        value = &(*top.container)[top.next++];
        continue;
      }
      writer.EndArray(top.container->Size());
    } else {
      if (top.next < top.container->MemberCount()) {
        auto member = top.container->MemberBegin() + top.next++;
        writer.Key(member->name.GetString(), member->name.GetStringLength(), true);
        value = &member->value;
        continue;
      }
      writer.EndObject(top.container->MemberCount());
    }
    stack.pop_back();
  }
}

bool fileExists(const std::string& path) {
  struct stat st;
  // True for any existing path, whether a file or a directory.
  return ::stat(path.c_str(), &st) == 0;
}

}  // namespace

// Frames a reply as byte 0x01, its length in decimal digits, a colon, and the reply: "{}" becomes
// "\x01" "2:{}". The length counts bytes, and 24 characters hold any int.
std::string consoleReplyFrame(const std::string& reply) {
  char prefix[24];
  int length = std::snprintf(prefix, sizeof prefix, "\x01%d:", static_cast<int>(reply.size()));
  return std::string(prefix, static_cast<std::size_t>(length)) + reply;
}

// Equal names match at once; otherwise two names match when both resolve to the same non-empty
// full path.
bool isEntryScript(const std::string& script) {
  const std::string entry = RuntimeConfig::getInstance()->getEntryScript();
  if (script == entry) return true;
  engine2d::FileUtils* files = engine2d::FileUtils::getInstance();
  const std::string full = files->fullPathForFilename(script);
  return !full.empty() && full == files->fullPathForFilename(entry);
}

// An empty path means the entry script. Any other script is simply run again, and its result is
// returned.
bool reloadScriptFile(const std::string& path) {
  // No bitmap-font cache lives in this engine layer. Images and sprite frames are read again
  // when next asked for; what is drawn keeps its own texture meanwhile.
  if (engine2d::Director::getInstance()->getOpenGLView()) {
    // The sprite frame and texture caches are emptied only when a GL view exists.
    engine2d::SpriteFrameCache::getInstance()->removeSpriteFrames();
    engine2d::TextureCache::getInstance()->removeAllTextures();
  }
  // Purges the file lookup's cached entries, so the next lookup looks for the files again.
  engine2d::FileUtils::getInstance()->purgeCachedEntries();
  const std::string script = path.empty() ? RuntimeConfig::getInstance()->getEntryScript() : path;
  if (!isEntryScript(script)) return ScriptingCore::getInstance()->runScriptFile(script);
  // The entry script makes the whole game: run again in the same global it meets its own old
  // names and the scene it already runs (a second runWithScene throws), and the old scene's
  // schedules keep firing against what it rebinds. The old game ends first, as a restart ends
  // it (its scenes, schedules, actions and listeners, and the script runtime with its compiled
  // scripts, so the edited file is read), and the entry script then starts over the new
  // runtime's first screen, as "start-logic" starts it.
  engine2d::ScriptEngineManager::getInstance()->setScriptEngine(ScriptingCore::getInstance());
  engine2d::Director::getInstance()->restartNow();
  // The reload succeeds exactly when the fresh start of the entry script does.
  return runEntryScript();
}

ConsoleCommand* ConsoleCommand::instance() {
  // Created on first call and kept until releaseInstance.
  if (!g_instance) g_instance = new ConsoleCommand();
  return g_instance;
}

ConsoleCommand* ConsoleCommand::existingInstance() { return g_instance; }

void ConsoleCommand::releaseInstance() {
  // The destructor stops the console before the pointer is cleared.
  delete g_instance;
  g_instance = nullptr;
}

ConsoleCommand::ConsoleCommand() : _console(new RuntimeConsole()) {}

ConsoleCommand::~ConsoleCommand() { _console->stop(); }

void ConsoleCommand::start() {
  RuntimeConfig* config = RuntimeConfig::getInstance();
  // Takes both ports from the runtime configuration.
  start(config->getConsolePort(), config->getUploadPort());
}

void ConsoleCommand::start(int consolePort, int uploadPort, const std::string& host) {
  // The check lets start run again without registering the command twice.
  if (!_console->hasCommand("sendrequest")) {
    _console->addCommand({"sendrequest", "send command to runtime.Args[json format]",
                          [this](int connection, const std::string& arguments) { onRequest(connection, arguments); }});
  }
  _console->listenOnTCP(consolePort, host);
  // Kept so processRequest can read the file list and the upload folder.
  _fileServer = FileServer::instance();
  _fileServer->listen(uploadPort, host);  // the console works without the upload server
  _fileServer->loadFileInfo();
}

// The caller must hold _requestsMutex. The connection's counter and every request it has queued
// are removed, and the bytes freed are returned; a connection with nothing counted returns 0. Each
// queued request costs more than 0, so a connection with requests always has a counter.
std::size_t ConsoleCommand::forgetRequestsLocked(int connection) {
  auto it = _unreadBytes.find(connection);
  if (it == _unreadBytes.end()) return 0;
  const std::size_t bytes = it->second;
  _unreadBytes.erase(it);
  _totalUnreadBytes -= bytes;
  _requests.erase(std::remove_if(_requests.begin(), _requests.end(),
                                 [connection](const Request& r) { return r.connection == connection; }),
                  _requests.end());
  return bytes;
}

void ConsoleCommand::onRequest(int connection, const std::string& arguments) {
  if (!_console->hasConnection(connection)) return;  // dropped already: nobody waits for a reply
  // Each bound is read once, so the whole decision about this request uses one pair of values.
  const std::size_t bound = _maxUnreadRequestBytes.load();
  const std::size_t totalBound = _maxTotalUnreadRequestBytes.load();
  // Drops are decided under the lock but carried out after it, so logging and closing a connection
  // run without _requestsMutex.
  struct Dropped {
    int connection;
    std::size_t waited;
    bool overAll;  // for the total of every connection, not its own
  };
  std::vector<Dropped> dropped;
  bool post = false;
  {
    std::lock_guard<std::mutex> lock(_requestsMutex);
    auto own = _unreadBytes.find(connection);
    const std::size_t bytes = own == _unreadBytes.end() ? 0 : own->second;
    const std::size_t cost = requestCost(arguments.size());
    // Example: with a bound of 1000, 800 bytes already waiting and a cost of 300, the connection
    // is dropped, its queued requests are freed and the new one is discarded.
    if (bytes + cost > bound) {
      dropped.push_back({connection, forgetRequestsLocked(connection), false});
    } else {
      // The one with the most waiting goes first; the sender counts with its new request.
      while (_totalUnreadBytes + cost > totalBound) {
        // The sender counts with its new request and wins ties, because only a strictly larger
        // count displaces it. Example: total bound 1000, 900 waiting, cost 200, another connection
        // holding 600 and the sender holding 100. The other connection is dropped, and 300 + 200
        // fits.
        int most = connection;
        std::size_t mostBytes = bytes + cost;
        for (const auto& [other, otherBytes] : _unreadBytes)
          if (otherBytes > mostBytes) {
            most = other;
            mostBytes = otherBytes;
          }
        dropped.push_back({most, forgetRequestsLocked(most), true});
        // If the sender itself holds the most, its requests are forgotten and the loop ends; the
        // same happens when one request alone exceeds the total bound.
        if (most == connection) break;
      }
      // The request is queued only when its sender was not dropped.
      if (dropped.empty() || dropped.back().connection != connection) {
        _unreadBytes[connection] += cost;
        _totalUnreadBytes += cost;
        _requests.push_back({connection, arguments});
        // Only the first request after an empty queue posts a drain. The flag stays set until a
        // drain finds the queue empty.
        post = !_runPosted;
        _runPosted = true;
      }
    }
  }
  for (const Dropped& d : dropped) {
    if (d.overAll) {
      engine2d::log("Console: connection %d dropped: the requests of every connection waiting to be handled would"
                    " pass %zu bytes (%zu of them were its own)",
                    d.connection, totalBound, d.waited);
    } else {
      engine2d::log("Console: connection %d dropped: its requests waiting to be handled would pass %zu bytes"
                    " (%zu waited)",
                    d.connection, bound, d.waited);
    }
    // Closes each dropped connection, now outside the lock.
    _console->dropConnection(d.connection);
  }
  if (post) postQueuedRun();
}

void ConsoleCommand::postQueuedRun() {
  engine2d::Director::getInstance()->getScheduler()->performFunctionInEngineThread([] {
    // The channel may have been released between the post and this call.
    if (ConsoleCommand* channel = ConsoleCommand::existingInstance()) channel->runQueuedRequests();
  });
}

void ConsoleCommand::runQueuedRequests() {
  engine2d::Scheduler* scheduler = engine2d::Director::getInstance()->getScheduler();
  // The first request is always handled; further ones only while the scheduler reports frame
  // budget left.
  for (bool first = true;; first = false) {
    Request request;
    {
      std::lock_guard<std::mutex> lock(_requestsMutex);
      if (_requests.empty() || (!first && !scheduler->frameBudgetLeft())) {
        // The flag is cleared under the lock when the queue is found empty, so a request queued
        // afterwards sees the flag false and posts a new drain. With requests left, it stays set
        // and the loop breaks to repost.
        _runPosted = !_requests.empty();
        if (!_runPosted) return;
        break;
      }
      request = std::move(_requests.front());
      _requests.pop_front();
      auto bytes = _unreadBytes.find(request.connection);
      if (bytes != _unreadBytes.end()) {
        // The request's cost is released when it leaves the queue, before it runs; a counter that
        // reaches 0 is erased, keeping absent and zero the same.
        const std::size_t cost = requestCost(request.text.size());
        bytes->second -= cost;
        _totalUnreadBytes -= cost;
        if (bytes->second == 0) _unreadBytes.erase(bytes);
      }
    }
    processRequest(request.text, request.connection);
    // After the channel is released, no member may be touched, so the repost is skipped too.
    if (existingInstance() != this) return;  // a request ended the channel
  }
  postQueuedRun();
}

// Adds the record's size, so even an empty request costs something: 100 bytes of text cost 100 +
// sizeof(Request).
std::size_t ConsoleCommand::requestCost(std::size_t textBytes) { return textBytes + sizeof(Request); }

std::size_t ConsoleCommand::unreadRequestBytes() {
  std::lock_guard<std::mutex> lock(_requestsMutex);
  return _totalUnreadBytes;
}

void ConsoleCommand::processRequest(const std::string& text, int connection) {
  rapidjson::Document request;
  // Parse errors, and a top level that is not an object, get no reply at all.
  request.Parse<rapidjson::kParseIterativeFlag>(text.data(), text.size());
  if (request.HasParseError() || !request.IsObject()) return;
  auto cmdMember = request.FindMember("cmd");
  // A missing or non-string "cmd" also gets no reply.
  if (cmdMember == request.MemberEnd() || !cmdMember->value.IsString()) return;
  const std::string cmd(cmdMember->value.GetString(), cmdMember->value.GetStringLength());

  rapidjson::StringBuffer buffer;
  Writer writer(buffer);
  writer.StartObject();
  writer.Key("cmd");
  writer.String(cmd.data(), static_cast<rapidjson::SizeType>(cmd.size()), true);
  auto seq = request.FindMember("seq");
  if (seq != request.MemberEnd()) {
    writer.Key("seq");
    // "seq" comes back unchanged, whatever its type.
    writeValue(writer, seq->value);
  }
  auto code = [&writer](int value) {
    writer.Key("code");
    writer.Int(value);
  };
  ScriptingCore* core = ScriptingCore::getInstance();
  bool present = false;

  if (cmd == "start-logic") {
    code(runEntryScript() ? 0 : 1);
  } else if (cmd == "clearcompile") {
    std::vector<std::string> files = stringList(request, "modulefiles", &present);
    // An empty list (missing, not an array, or holding no strings) cleans every compiled script.
    // The names are collected first, then cleaned, and then the map is cleared.
    if (files.empty()) {
      std::vector<std::string> all;
      for (auto& entry : core->getCompiledScripts()) all.push_back(entry.first);
      for (const std::string& name : all) core->cleanScript(name.c_str());
      core->getCompiledScripts().clear();
    } else {
      for (const std::string& name : files) core->cleanScript(name.c_str());
    }
    code(0);
  } else if (cmd == "precompile") {
    // Answers code 0 whatever the compiles do.
    for (const std::string& name : stringList(request, "modulefiles", &present))
      core->compileScriptFile(name.c_str(), nullptr, nullptr);
    code(0);
  } else if (cmd == "reload") {
    // A tool driving the edit loop must tell a broken edit of the entry script from a good one:
    // its failure answers code 1 and, under "error", the script with its first error.
    std::vector<std::string> files = stringList(request, "modulefiles", &present);
    const std::string entry = RuntimeConfig::getInstance()->getEntryScript();
    std::string failedEntry, entryError;
    auto reload = [&](const std::string& name) {
      if (reloadScriptFile(name)) return true;
      // Only the first failing entry script is kept, with the failure text read right after its
      // reload.
      if (failedEntry.empty() && isEntryScript(name)) {
        failedEntry = name;
        entryError = entryScriptFailure();
      }
      return false;
    };
    // Without "modulefiles", only the entry script is reloaded and the reply has no body. With it
    // present, each file that fails to reload appears in the body with 1, and an empty list
    // reloads the entry script.
    if (!present) {
      reload(entry);
    } else {
      writer.Key("body");
      writer.StartObject();
      if (files.empty() && !reload(entry)) {
        writeKey(writer, entry);
        writer.Int(1);
      }
      for (const std::string& name : files) {
        if (!reload(name)) {
          writeKey(writer, name);
          writer.Int(1);
        }
      }
      writer.EndObject();
    }
    // Code 1 means an entry script failed; other failed reloads show only in the body.
    code(failedEntry.empty() ? 0 : 1);
    if (!failedEntry.empty()) {
      writer.Key("error");
      writer.StartObject();
      writeKey(writer, failedEntry);
      writer.String(entryError.data(), static_cast<rapidjson::SizeType>(entryError.size()), true);
      writer.EndObject();
    }
  } else if (cmd == "getversion") {
    writer.Key("body");
    writer.StartObject();
    writer.Key("version");
    writer.String(runtimeVersion());
    writer.EndObject();
    code(0);
  } else if (cmd == "getfileinfo") {
    writer.Key("body");
    writer.StartObject();
    if (_fileServer) {
      // Each known file appears as name: modification time; with no file server the body is empty.
      _fileServer->forEachFileInfo([&writer](const char* name, const char* mtime) {
        writer.Key(name);
        writer.String(mtime);
      });
    }
    writer.EndObject();
    code(0);
  } else if (cmd == "getEntryfile") {
    writer.Key("body");
    writer.StartObject();
    writer.Key("entryfile");
    const std::string entry = RuntimeConfig::getInstance()->getEntryScript();
    writer.String(entry.data(), static_cast<rapidjson::SizeType>(entry.size()), true);
    writer.EndObject();
    code(0);
  } else if (cmd == "getIP") {
    writer.Key("body");
    writer.StartObject();
    writer.Key("IP");
    const std::string ip = localIPv4Address();
    writer.String(ip.data(), static_cast<rapidjson::SizeType>(ip.size()), true);
    writer.EndObject();
    code(0);
  } else if (cmd == "remove") {
    std::vector<std::string> files = stringList(request, "files", &present);
    if (present) {
      writer.Key("body");
      writer.StartObject();
      const std::string folder = _fileServer ? _fileServer->writePath() : FileServer::instance()->writePath();
      for (const std::string& name : files) {
        // Every listed name's compiled script is cleaned, even one that is then rejected.
        core->cleanScript(name.c_str());
        // A name that would leave the upload folder deletes nothing and counts as a failed deletion.
        if (!isSafeUploadPath(name)) {
          writeKey(writer, name);
          writer.Int(2);
          continue;
        }
        const std::string path = folder + "/" + name;
        // In the body, 1 means the file was missing and 2 means the name was rejected or removal
        // failed; removed files are not listed, and the code is 0 either way.
        if (!fileExists(path)) {
          writeKey(writer, name);
          writer.Int(1);
        } else if (std::remove(path.c_str()) != 0) {
          writeKey(writer, name);
          writer.Int(2);
        }
        // The file info is erased whenever the path is absent afterwards, including for a name
        // that never existed.
        if (!fileExists(path) && _fileServer) _fileServer->eraseFileInfo(name);
      }
      writer.EndObject();
    }
    code(0);
  } else if (cmd == "shutdownapp") {
    // This reply carries no code.
    closeMainWindow();
  } else if (cmd == "getplatform") {
    writer.Key("body");
    writer.StartObject();
    writer.Key("platform");
    engine2d::Application* app = engine2d::Application::getInstance();
    // Only Windows has a name of its own in the tool's protocol.
    const engine2d::Platform platform =
        app ? app->getTargetPlatform() : engine2d::Application::platformOfThisBuild();
    // Every platform other than Windows is reported as "UNKNOW".
    writer.String(platform == engine2d::Platform::OS_WINDOWS ? "WIN32" : "UNKNOW");
    writer.EndObject();
    code(0);
  } else if (cmd == "usewritablepath") {
    // Accepted and acknowledged, with nothing else done.
    code(0);
  }
  // A command not matched above still gets a reply, holding "cmd" (and "seq" when given) but no
  // code.
  writer.EndObject();
  const std::string frame = consoleReplyFrame(std::string(buffer.GetString(), buffer.GetSize()));
  _console->sendTo(connection, frame.data(), frame.size());  // a reply that cannot be sent is dropped
}
