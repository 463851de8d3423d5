// Script loading and the compiled-script cache.
//
// ".jsc" file: this build's bytecode, a 24-byte header then the engine's encoded stencil.
//   bytes 0-3   "CJSC"
//   bytes 4-7   format version (1), little-endian
//   bytes 8-15  payload size in bytes, little-endian
//   bytes 16-23 checksum of the payload, little-endian
// The engine's decoder trusts its input, so a file whose header or checksum does not match is
// never handed to it; the loader then compiles the source beside it.
#include <sys/stat.h>

#include <cstdio>
#include <cstring>

#include <js/CompilationAndEvaluation.h>
#include <js/CompileOptions.h>
#include <js/Realm.h>  // JS::GetObjectRealmOrNull
#include <js/SourceText.h>
#include <js/Transcoding.h>
#include <js/experimental/JSStencil.h>  // JS::EncodeStencil, JS::DecodeStencil

#include "engine/FileUtils.h"
#include "engine/Log.h"
#include "manual/ScriptGlobalNames.h"
#include "manual/ScriptingCore.h"

#include <jsfriendapi.h>  // js::RunJobs

namespace {

constexpr char kMagic[4] = {'C', 'J', 'S', 'C'};
constexpr std::uint32_t kFormatVersion = 1;
constexpr std::size_t kHeaderSize = 24;
static_assert(kHeaderSize % JS::BytecodeOffsetAlignment == 0, "payload must stay aligned");

// Never destroyed: the exit-time shutdown clears it after static destructors have started.
std::unordered_map<JS::Realm*, CompiledScriptMap>& caches() {
  static auto* table = new std::unordered_map<JS::Realm*, CompiledScriptMap>();
  return *table;
}
CompiledScriptMap& emptyCache() {
  static auto* map = new CompiledScriptMap();
  return *map;
}

std::uint64_t checksum(const std::uint8_t* data, std::size_t size) {
  // Four independent multiply-xor lanes over 8-byte words: noise next to decoding.
  constexpr std::uint64_t kMul = 0x9E3779B97F4A7C15ull;
  std::uint64_t lane[4] = {0x243F6A8885A308D3ull ^ size, 0x13198A2E03707344ull, 0xA4093822299F31D0ull,
                           0x082EFA98EC4E6C89ull};
  std::size_t i = 0;
  for (; i + 32 <= size; i += 32) {
    for (int k = 0; k < 4; ++k) {
      std::uint64_t w;
      std::memcpy(&w, data + i + 8 * k, 8);
      lane[k] = (lane[k] ^ w) * kMul;
      lane[k] ^= lane[k] >> 32;
    }
  }
  std::uint64_t h = lane[0] ^ (lane[1] * 3) ^ (lane[2] * 5) ^ (lane[3] * 7);
  for (; i < size; ++i) h = (h ^ data[i]) * 0x100000001B3ull;
  h ^= h >> 29;
  return h * 0xBF58476D1CE4E5B9ull;
}

void putLE(std::uint8_t* out, std::uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out[i] = static_cast<std::uint8_t>(value >> (8 * i));
}
std::uint64_t getLE(const std::uint8_t* in, int bytes) {
  std::uint64_t value = 0;
  for (int i = 0; i < bytes; ++i) value |= static_cast<std::uint64_t>(in[i]) << (8 * i);
  return value;
}

// One set of options for encoding and decoding: the engine requires them to agree.
void setBytecodeOptions(JS::CompileOptions& options, const char* filename) {
  options.setFileAndLine(filename, 1);
  // Lazy functions, as from source: the encoding carries the source text, from which a function
  // is compiled on its first call. Encoding every function ahead made loading slower.
}

JSScript* decodeBytecode(JSContext* cx, const engine2d::Data& data, const char* filename) {
  const std::uint8_t* bytes = data.getBytes();
  std::size_t size = data.getSize();
  if (!bytes || size < kHeaderSize || std::memcmp(bytes, kMagic, 4) != 0) return nullptr;
  if (getLE(bytes + 4, 4) != kFormatVersion) return nullptr;
  std::uint64_t payload = getLE(bytes + 8, 8);
  if (payload != size - kHeaderSize) return nullptr;
  if (getLE(bytes + 16, 8) != checksum(bytes + kHeaderSize, payload)) return nullptr;
  if (!JS::IsTranscodingBytecodeAligned(bytes + kHeaderSize)) return nullptr;

  JS::CompileOptions options(cx);
  setBytecodeOptions(options, filename);
  JS::DecodeOptions decodeOptions(options);
  JS::TranscodeRange range(bytes + kHeaderSize, static_cast<std::size_t>(payload));
  JS::Stencil* raw = nullptr;
  JS::TranscodeResult result = JS::DecodeStencil(cx, decodeOptions, range, &raw);
  RefPtr<JS::Stencil> stencil = already_AddRefed<JS::Stencil>(raw);
  if (result != JS::TranscodeResult::Ok || !stencil) return nullptr;
  JS::InstantiateOptions instantiate(options);
  return JS::InstantiateGlobalStencil(cx, instantiate, stencil);
}

CompiledScriptMap* cacheFor(JSObject* global, bool create) {
  if (!global) return nullptr;
  JS::Realm* realm = JS::GetObjectRealmOrNull(global);
  if (!realm) return nullptr;
  auto it = caches().find(realm);
  if (it != caches().end()) return &it->second;
  return create ? &caches()[realm] : nullptr;
}

std::string bytecodeKey(const char* path) { return ScriptingCore::stripExtension(path) + ".jsc"; }
std::string fullPathKey(const char* path) {
  return engine2d::FileUtils::getInstance()->fullPathForFilename(path);
}

JSScript* lookup(const CompiledScriptMap* cache, const std::string& key) {
  if (!cache || key.empty()) return nullptr;
  auto it = cache->find(key);
  return it == cache->end() ? nullptr : it->second.get();
}

}  // namespace

void traceCompiledScripts(JSTracer* trc) {
  for (auto& [realm, cache] : caches()) {
    (void)realm;
    for (auto& [key, script] : cache) {
      (void)key;
      JS::TraceEdge(trc, &script, "compiled script");
    }
  }
}

void clearCompiledScripts() { caches().clear(); }

std::string ScriptingCore::stripExtension(const std::string& path) {
  // Only the last path component's extension: "res.v2/boot" has none.
  std::size_t slash = path.rfind('/');
  std::size_t start = slash == std::string::npos ? 0 : slash + 1;
  std::size_t dot = path.rfind('.');
  if (dot == std::string::npos || dot <= start) return path;
  return path.substr(0, dot);
}

JSScript* ScriptingCore::findCompiledScript(const char* path) {
  return findCompiledScript(path, getGlobalObject());
}

JSScript* ScriptingCore::findCompiledScript(const char* path, JSObject* global) {
  if (!path) return nullptr;
  const CompiledScriptMap* cache = cacheFor(global, false);
  if (!cache) return nullptr;
  if (JSScript* script = lookup(cache, bytecodeKey(path))) return script;
  return lookup(cache, fullPathKey(path));
}

namespace {

// What loading a script file into a global's cache came to.
enum class Load {
  Cached,      // the script is in the cache
  Missing,     // nothing of that name on the search paths
  NotRegular,  // found, but a folder, a FIFO, a device or a socket
  Unreadable,  // a regular file that cannot be read or is too large
  Failed,      // the compile failed; its error is pending
};

// What a path that is no regular file names: "a folder" and the like.
const char* kindOf(mode_t mode) {
  if (S_ISDIR(mode)) return "a folder";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
  if (S_ISSOCK(mode)) return "a socket";
  return "not a regular file";
}

// Cached hands back the script, so the caller need not resolve the path again. `where` gets the
// lookup of the source, for the report of a name that is no regular file.
Load loadScriptFile(const char* path, JS::HandleObject global, JSContext* cx, JS::MutableHandleScript out,
                    engine2d::FileLookup* where) {
  out.set(ScriptingCore::getInstance()->findCompiledScript(path, global));
  if (out) return Load::Cached;
  JSAutoRealm realm(cx, global);
  engine2d::FileUtils* files = engine2d::FileUtils::getInstance();

  std::string byteKey = bytecodeKey(path);
  if (files->isFileExist(byteKey)) {
    engine2d::Data data = files->getDataFromFile(byteKey);
    if (!data.isNull()) {
      JS::RootedScript script(cx, decodeBytecode(cx, data, byteKey.c_str()));
      if (script) {
        (*cacheFor(global, true))[byteKey] = script.get();
        out.set(script);
        return Load::Cached;
      }
    }
  }
  // A bytecode file that does not decode falls back to the source beside it.
  if (JS_IsExceptionPending(cx)) ScriptingCore::reportPendingException(cx);

  *where = files->lookUp(path);
  if (where->fullPath.empty()) return Load::Missing;
  if (!where->regular) return Load::NotRegular;
  const std::string& fullPath = where->fullPath;
  // Read through the file utilities: regular files of bounded size only (a device or a FIFO
  // named as a script would otherwise be read until memory runs out).
  std::vector<unsigned char> source;
  if (!engine2d::FileUtils::readRegularFile(fullPath, &source)) return Load::Unreadable;
  JS::CompileOptions options(cx);
  options.setFileAndLine(fullPath.c_str(), 1);
  JS::SourceText<mozilla::Utf8Unit> text;
  const char* bytes = source.empty() ? "" : reinterpret_cast<const char*>(source.data());
  JS::RootedScript script(cx);
  if (text.init(cx, bytes, source.size(), JS::SourceOwnership::Borrowed))
    script = JS::Compile(cx, options, text);
  if (!script) return Load::Failed;
  // A script that declares one of the client's globals fails here, at its declaration, and is not
  // kept: every run of it says so.
  if (!scripthost::clientGlobalsUntaken(cx, global, bytes, source.size(), fullPath.c_str())) return Load::Failed;
  (*cacheFor(global, true))[fullPath] = script.get();
  out.set(script);
  return Load::Cached;
}

// "script file is not a regular file (a folder): PATH", and where the search paths found it
// when that is not the path itself.
std::string notRegularText(const char* path, const engine2d::FileLookup& where) {
  const char* kind = "not a regular file";
  struct stat st;
  if (!where.fullPath.empty() && ::stat(where.fullPath.c_str(), &st) == 0) kind = kindOf(st.st_mode);
  std::string text = std::string("script file is not a regular file (") + kind + "): " + path;
  if (!where.fullPath.empty() && where.fullPath != path) text += ", found as " + where.fullPath;
  return text;
}

std::string unreadableText(const char* path) {
  return "script file cannot be read (a regular file of at most " +
         std::to_string(engine2d::FileUtils::kMaxFileSize >> 20) + " MiB): " + path;
}

// Loads the script into the global's cache; what kept it out is reported on standard error. A
// missing script that `origin` names (a setting) is reported with that setting and the places
// looked at, as a wrong setting leaves nothing else to go by.
JSScript* loadReportingFailure(const char* path, JS::HandleObject global, JSContext* cx,
                               const std::string& origin = std::string()) {
  JS::RootedScript script(cx);
  engine2d::FileLookup where;
  switch (loadScriptFile(path, global, cx, &script, &where)) {
    case Load::Cached:
      break;
    case Load::Missing:
      ScriptingCore::noteScriptFailure(std::string("script file missing: ") + path);
      if (origin.empty()) {
        std::fprintf(stderr, "cardclient: script file missing: %s\n", path);
      } else {
        std::string places;
        constexpr std::size_t kShown = 6;
        for (std::size_t i = 0; i < where.tried.size() && i < kShown; ++i) places += (i ? ", " : "") + where.tried[i];
        if (where.tried.size() > kShown) places += " and " + std::to_string(where.tried.size() - kShown) + " more";
        std::fprintf(stderr, "cardclient: script file missing: %s (%s; looked for %s)\n", path, origin.c_str(),
                     places.c_str());
      }
      break;
    case Load::NotRegular:
      ScriptingCore::noteScriptFailure(notRegularText(path, where));
      std::fprintf(stderr, "cardclient: %s\n", notRegularText(path, where).c_str());
      break;
    case Load::Unreadable:
      ScriptingCore::noteScriptFailure(unreadableText(path));
      std::fprintf(stderr, "cardclient: %s\n", unreadableText(path).c_str());
      break;
    case Load::Failed: {
      JSAutoRealm realm(cx, global);
      ScriptingCore::reportPendingException(cx);
      break;
    }
  }
  return script;
}

}  // namespace

void ScriptingCore::compileScriptFile(const char* path, JSObject* globalArg, JSContext* cx) {
  if (!path) return;
  if (!cx) cx = _cx;
  if (!cx) return;
  JS::RootedObject global(cx, globalArg ? globalArg : getGlobalObject());
  if (!global) return;
  loadReportingFailure(path, global, cx);
}

bool ScriptingCore::runScriptFile(const char* path, JS::HandleObject global, JSContext* cx) {
  return runScriptFileNamedBy(path, global, cx, std::string());
}

bool ScriptingCore::runScriptFileNamedBy(const char* path, JS::HandleObject global, JSContext* cx,
                                         const std::string& origin) {
  if (!cx) cx = _cx;
  if (!cx || !path || !global) return false;
  FullReports everyError;
  JS::RootedScript script(cx, loadReportingFailure(path, global, cx, origin));
  if (!script) return false;
  JSAutoRealm realm(cx, global);
  JS::RootedValue result(cx);
  bool ok = JS_ExecuteScript(cx, script, &result);
  // The error's own report says it all, on standard error with the game's other errors.
  if (!ok) reportPendingException(cx);
  runJobsAndReportRejections(cx);  // promise reactions of the script run before control returns
  return ok;
}

bool ScriptingCore::runScriptFile(const std::string& path) {
  return runScriptFile(path.c_str(), getGlobalHandle(), _cx);
}

bool ScriptingCore::runStartScript(const std::string& path, const std::string& origin) {
  if (runScriptFileNamedBy(path.c_str(), getGlobalHandle(), _cx, origin)) return true;
  if (scripthost::scriptsTerminated()) return false;  // the window's close ended it
  if (findCompiledScript(path.c_str()))
    std::fprintf(stderr, "cardclient: script \"%s\" stopped at an uncaught error\n", path.c_str());
  else
    std::fprintf(stderr, "cardclient: script \"%s\" did not run\n", path.c_str());
  return false;
}

bool ScriptingCore::executeScriptFile(const char* caller, const char* path, JS::HandleObject global,
                                      JSContext* cx) {
  if (!cx) cx = _cx;
  if (!cx) return false;
  if (!caller) caller = "executeScript";
  if (!path || !global) return scripthost::throwError(cx, "%s: no script file or no global object", caller);
  JS::RootedScript script(cx);
  engine2d::FileLookup where;
  switch (loadScriptFile(path, global, cx, &script, &where)) {
    case Load::Cached:
      break;
    case Load::Missing:
      return scripthost::throwError(cx, "%s: script file missing: %s", caller, path);
    case Load::NotRegular:
      return scripthost::throwError(cx, "%s: %s", caller, notRegularText(path, where).c_str());
    case Load::Unreadable:
      return scripthost::throwError(cx, "%s: %s", caller, unreadableText(path).c_str());
    case Load::Failed:
      return false;  // the compiler's own error, naming the file and the position
  }
  JSAutoRealm realm(cx, global);
  JS::RootedValue result(cx);
  // On failure the file's own error, for the calling script to catch: nothing is printed for it.
  if (!JS_ExecuteScript(cx, script, &result)) return false;
  js::RunJobs(cx);
  if (JS_IsExceptionPending(cx)) reportPendingException(cx);
  return true;
}

void ScriptingCore::cleanScript(const char* path) {
  if (!path) return;
  std::string byteKey = bytecodeKey(path);
  std::string fullPath = fullPathKey(path);
  for (auto& [realm, cache] : caches()) {
    (void)realm;
    cache.erase(byteKey);
    if (!fullPath.empty()) cache.erase(fullPath);
  }
}

CompiledScriptMap& ScriptingCore::getCompiledScripts() {
  CompiledScriptMap* cache = cacheFor(getGlobalObject(), true);
  if (cache) return *cache;
  emptyCache().clear();
  return emptyCache();
}

bool ScriptingCore::encodeBytecode(JSContext* cx, const std::string& source, const char* filename,
                                   std::vector<std::uint8_t>* out) {
  if (!cx || !out) return false;
  mozilla::Maybe<JSAutoRealm> realm;
  if (!JS::GetCurrentRealmOrNull(cx)) {
    JSObject* global = getInstance()->getGlobalObject();
    if (!global) return false;
    realm.emplace(cx, global);
  }
  JS::CompileOptions options(cx);
  setBytecodeOptions(options, filename ? filename : "");
  JS::SourceText<mozilla::Utf8Unit> text;
  if (!text.init(cx, source.data(), source.size(), JS::SourceOwnership::Borrowed)) {
    reportPendingException(cx);
    return false;
  }
  RefPtr<JS::Stencil> stencil = JS::CompileGlobalScriptToStencil(cx, options, text);
  if (!stencil) {
    reportPendingException(cx);
    return false;
  }
  JS::TranscodeBuffer buffer;
  if (JS::EncodeStencil(cx, stencil, buffer) != JS::TranscodeResult::Ok) {
    reportPendingException(cx);
    return false;
  }
  out->assign(kHeaderSize, 0);
  std::memcpy(out->data(), kMagic, 4);
  putLE(out->data() + 4, kFormatVersion, 4);
  putLE(out->data() + 8, buffer.length(), 8);
  putLE(out->data() + 16, checksum(buffer.begin(), buffer.length()), 8);
  out->insert(out->end(), buffer.begin(), buffer.end());
  return true;
}
