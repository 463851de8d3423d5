/*
 * Binds CPvSoundManager to the scripts as the class PvSoundManager_AUTO. Registration adds a
 * context-closing hook, creates the class with its constructor and methods, and stores the
 * prototype in a rooted slot that the constructor reads. Every method first passes through begin,
 * which checks that this is an object of this class with a native behind it. It then checks the
 * argument count, converts the arguments and calls the native. The constructor gives each new
 * native to its script object, and the finalizer releases it. The constructor also sets
 * gManagerMade, and the hook then stops every audio engine sound when the context closes.
 */
#include "Classes/Fishing/PvSoundManager_AUTO.h"

#include <js/Conversions.h>

#include <cmath>
#include <string>

#include "Classes/Fishing/PvSoundManager.h"
#include "engine/AudioEngine.h"
#include "manual/ScriptHost.h"
#include "manual/js_manual_conversions.h"
#include "manual/js_proxies.h"

namespace {

using PvFish::CPvSoundManager;

// The file named in this class's binding error lines.
constexpr const char* kSourceFile = "Classes/Fishing/PvSoundManager_AUTO";

// Whether this runtime has made a manager: its sounds end with the runtime.
bool gManagerMade = false;

// Clears the flag, so a later runtime stops sounds again only once it makes a manager of its own.
// stopAll ends every audio engine sound, not only those the managers started.
void stopSoundsOfRuntime(JSContext*) {
  if (!gManagerMade) return;
  gManagerMade = false;
  engine2d::experimental::AudioEngine::stopAll();
}

// A dropped manager goes with its script object. The sounds it started play on (a script that
// starts music from a manager it does not keep hears it to the end, whenever the collector runs);
// they stop with the runtime, as every manager's do.
void js_PvSoundManager_AUTO_finalize(JS::GCContext*, JSObject* obj) {
  // An object without a native owns nothing, so there is nothing to give back.
  auto* native = static_cast<CPvSoundManager*>(scripthost::getPrivate(obj));
  if (!native) return;
  // Matches the size passed to newOwningGameObject when the object was made.
  releaseOwnedNativeMemory(obj, sizeof(CPvSoundManager));
  // Released, not deleted: the native is a Ref, so a holder that retained it keeps it alive.
  native->release();
}

// Only the finalize hook is set; every other class operation is left at its default.
const JSClassOps classOps = {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, js_PvSoundManager_AUTO_finalize,
                             nullptr, nullptr, nullptr};
// One reserved slot for the native. Foreground finalization runs the finalizer on the main thread,
// not on a background collector thread.
const JSClass soundClass = {"PvSoundManager_AUTO", JSCLASS_HAS_RESERVED_SLOTS(1) | JSCLASS_FOREGROUND_FINALIZE,
                            &classOps, nullptr, nullptr, nullptr};

JS::Heap<JSObject*>& prototypeSlot() {
  // Allocated and never freed, so the slot rooted at registration stays valid for the whole
  // program.
  static auto* slot = new JS::Heap<JSObject*>();
  return *slot;
}

// One call's arguments and the native behind its this.
struct Call {
  JS::CallArgs args;
  CPvSoundManager* native = nullptr;
};

// Fails with a thrown error when this is not an object of this class, or when it has no native,
// such as a method moved onto another object. On success the return value starts as undefined, and
// methods with no result keep it.
bool begin(JSContext* cx, unsigned argc, JS::Value* vp, const char* name, Call& call) {
  call.args = JS::CallArgsFromVp(argc, vp);
  JS::RootedObject self(cx);
  if (!call.args.computeThis(cx, &self)) return false;
  void* p = (self && JS::GetClass(self) == &soundClass) ? scripthost::getPrivate(self) : nullptr;
  if (!p) return scripthost::throwError(cx, "Invalid object call for function %s", name);
  call.native = static_cast<CPvSoundManager*>(p);
  call.args.rval().setUndefined();
  return true;
}

// The message shows the count given and the count expected.
bool wrongCount(JSContext* cx, const char* prefix, unsigned given, int expected) {
  return scripthost::throwError(cx, "%s : wrong number of arguments: %d, was expecting %d", prefix,
                                static_cast<int>(given), expected);
}

// The line passed in is the caller's own __LINE__, so the report points at the failed conversion.
bool processingError(JSContext* cx, int line, const char* function, const char* prefix) {
  return scripthost::reportBindingError(cx, kSourceFile, line, function, "%s : Error processing arguments", prefix);
}

// Conversion follows the script number rules: "0.5" gives 0.5, while "abc" gives NaN and is
// refused, which makes a processing error.
bool toVolume(JSContext* cx, JS::HandleValue v, float* out) {
  double d;
  if (!JS::ToNumber(cx, v, &d) || std::isnan(d)) return false;
  *out = static_cast<float>(d);
  return true;
}

// Declares args and native inside the method. A false return from begin leaves its pending
// exception for the runtime.
#define SOUND_BEGIN(name)                                   \
  Call call;                                                \
  if (!begin(cx, argc, vp, name, call)) return false;       \
  JS::CallArgs& args = call.args;                           \
  CPvSoundManager* native = call.native

bool js_SetFolderPath(JSContext* cx, unsigned argc, JS::Value* vp) {
  SOUND_BEGIN("SetFolderPath");
  const char* prefix = "CPvSoundManager_AUTO_SetFolderPath";
  if (args.length() != 1) return wrongCount(cx, prefix, args.length(), 1);
  std::string path;
  if (!jsval_to_std_string(cx, args[0], &path))
    return processingError(cx, __LINE__, "PvSoundManager_AUTO::SetFolderPath", prefix);
  native->SetFolderPath(path);
  return true;
}

bool js_PlayBackgroundMusic(JSContext* cx, unsigned argc, JS::Value* vp) {
  SOUND_BEGIN("PlayBackgroundMusic");
  const char* prefix = "CPvSoundManager_AUTO_PlayBackgroundMusic";
  // One or two arguments. Without the second, the music loops.
  if (args.length() != 1 && args.length() != 2) return wrongCount(cx, prefix, args.length(), 1);
  std::string file;
  if (!jsval_to_std_string(cx, args[0], &file))
    return processingError(cx, __LINE__, "PvSoundManager_AUTO::PlayBackgroundMusic", prefix);
  // Script truthiness: 0, "" and undefined give false, while "no" gives true.
  bool loop = args.length() == 2 ? JS::ToBoolean(args[1]) : true;
  native->PlayBackgroundMusic(file, loop);
  return true;
}

bool js_StopBackgroundMusic(JSContext* cx, unsigned argc, JS::Value* vp) {
  SOUND_BEGIN("StopBackgroundMusic");
  if (args.length() > 1) return wrongCount(cx, "PvSoundManager_AUTO_StopBackgroundMusic", args.length(), 0);
  if (args.length() == 1) (void)JS::ToBoolean(args[0]);  // accepted for compatibility; no effect
  native->StopBackgroundMusic();
  return true;
}

bool js_PauseBackgroundMusic(JSContext* cx, unsigned argc, JS::Value* vp) {
  SOUND_BEGIN("PauseBackgroundMusic");
  if (args.length() != 0) return wrongCount(cx, "CPvSoundManager_AUTO_PauseBackgroundMusic", args.length(), 0);
  native->PauseBackgroundMusic();
  return true;
}

bool js_ResumeBackgrounMusic(JSContext* cx, unsigned argc, JS::Value* vp) {
  SOUND_BEGIN("ResumeBackgrounMusic");
  if (args.length() != 0) return wrongCount(cx, "CPvSoundManager_AUTO_ResumeBackgrounMusic", args.length(), 0);
  native->ResumeBackgroundMusic();
  return true;
}

bool js_PlayEffect(JSContext* cx, unsigned argc, JS::Value* vp) {
  SOUND_BEGIN("PlayEffect");
  const char* prefix = "PvSoundManager_AUTO_PlayEffect";
  if (args.length() != 2) return wrongCount(cx, prefix, args.length(), 1);
  std::string file;
  if (!jsval_to_std_string(cx, args[0], &file))
    return processingError(cx, __LINE__, "PvSoundManager_AUTO::PlayEffect", prefix);
  // The second argument decides looping by truthiness, as in PlayBackgroundMusic.
  int id = native->PlayEffect(file, JS::ToBoolean(args[1]));
  args.rval().setNumber(static_cast<uint32_t>(id));
  return true;
}

bool js_StopEffect(JSContext* cx, unsigned argc, JS::Value* vp) {
  SOUND_BEGIN("StopEffect");
  const char* prefix = "PvSoundManager_AUTO_StopEffect";
  if (args.length() != 1) return wrongCount(cx, prefix, args.length(), 1);
  uint32_t id;
  // Read as unsigned 32-bit and cast back to int for the audio engine.
  if (!jsval_to_uint32(cx, args[0], &id))
    return processingError(cx, __LINE__, "PvSoundManager_AUTO::StopEffect", prefix);
  native->StopEffect(static_cast<int>(id));
  return true;
}

bool js_StopAllEffects(JSContext* cx, unsigned argc, JS::Value* vp) {
  SOUND_BEGIN("StopAllEffects");
  if (args.length() != 0) return wrongCount(cx, "PvSoundManager_AUTO", args.length(), 0);
  native->StopAllEffects();
  return true;
}

bool js_IsPlayingEffect(JSContext* cx, unsigned argc, JS::Value* vp) {
  SOUND_BEGIN("IsPlayingEffect");
  const char* prefix = "PvSoundManager_AUTO_IsPlayingEffect";
  if (args.length() != 1) return wrongCount(cx, prefix, args.length(), 1);
  int32_t id;
  if (!jsval_to_int32(cx, args[0], &id))
    return processingError(cx, __LINE__, "PvSoundManager_AUTO::IsPlayingEffect", prefix);
  // Only the PLAYING state counts, so a paused effect reports false.
  args.rval().setBoolean(native->IsPlayingEffect(id));
  return true;
}

bool js_GetEffectsVolume(JSContext* cx, unsigned argc, JS::Value* vp) {
  SOUND_BEGIN("GetEffectsVolume");
  if (args.length() != 0) return wrongCount(cx, "PvSoundManager_AUTO_GetEffectsVolume", args.length(), 0);
  // The float volume is widened to double, so 0.1 set from a script reads back as
  // 0.10000000149011612.
  args.rval().setNumber(static_cast<double>(native->GetEffectsVolume()));
  return true;
}

bool js_SetEffectsVolume(JSContext* cx, unsigned argc, JS::Value* vp) {
  SOUND_BEGIN("SetEffectsVolume");
  const char* prefix = "PvSoundManager_AUTO_SetEffectsVolume";
  if (args.length() != 1) return wrongCount(cx, prefix, args.length(), 1);
  float volume;
  if (!toVolume(cx, args[0], &volume))
    return processingError(cx, __LINE__, "PvSoundManager_AUTO::SetEffectsVolume", prefix);
  native->SetEffectsVolume(volume);
  return true;
}

bool js_GetBackgroundMusicVolume(JSContext* cx, unsigned argc, JS::Value* vp) {
  SOUND_BEGIN("GetBackgroundMusicVolume");
  if (args.length() != 0) return wrongCount(cx, "PvSoundManager_AUTO_getBackgroundMusicVolume", args.length(), 0);
  args.rval().setNumber(static_cast<double>(native->GetBackgroundMusicVolume()));
  return true;
}

bool js_SetBackgroundMusicVolume(JSContext* cx, unsigned argc, JS::Value* vp) {
  SOUND_BEGIN("SetBackgroundMusicVolume");
  const char* prefix = "PvSoundManager_AUTO_SetBackgroundMusicVolume";
  if (args.length() != 1) return wrongCount(cx, prefix, args.length(), 1);
  float volume;
  if (!toVolume(cx, args[0], &volume))
    return processingError(cx, __LINE__, "PvSoundManager_AUTO::SetBackgroundMusicVolume", prefix);
  native->SetBackgroundMusicVolume(volume);
  return true;
}

bool js_PreloadBackgroundMusic(JSContext* cx, unsigned argc, JS::Value* vp) {
  SOUND_BEGIN("PreloadBackgroundMusic");
  const char* prefix = "PvSoundManager_AUTO_PreloadBackgroundMusic";
  if (args.length() != 1) return wrongCount(cx, prefix, args.length(), 1);
  std::string file;
  if (!jsval_to_std_string(cx, args[0], &file))
    return processingError(cx, __LINE__, "PvSoundManager_AUTO::PreloadBackgroundMusic", prefix);
  native->PreloadBackgroundMusic(file);
  return true;
}

bool js_PreloadEffect(JSContext* cx, unsigned argc, JS::Value* vp) {
  SOUND_BEGIN("PreloadEffect");
  if (args.length() != 1) return wrongCount(cx, "PvSoundManager_AUTO_PreloadEffect", args.length(), 1);
  std::string file;
  if (!jsval_to_std_string(cx, args[0], &file))
    return processingError(cx, __LINE__, "PvSoundManager_AUTO::PreloadEffect", "jPvSoundManager_AUTO_PreloadEffect");
  native->PreloadEffect(file);
  return true;
}

bool js_GetCurrentBackgroundMusicID(JSContext* cx, unsigned argc, JS::Value* vp) {
  SOUND_BEGIN("GetCurrentBackgroundMusicID");
  if (args.length() != 0)
    return wrongCount(cx, "jPvSoundManager_AUTO_GetCurrentBackgroundMusicID", args.length(), 0);
  // Sent as a signed integer, so -1 reaches the script as -1 when no music was played.
  args.rval().setInt32(native->GetCurrentBackgroundMusicID());
  return true;
}

#undef SOUND_BEGIN

bool js_PvSoundManager_AUTO_constructor(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  // Created against the prototype stored at registration.
  JS::RootedObject proto(cx, prototypeSlot().get());
  auto* native = new CPvSoundManager();
  JSObject* obj = newOwningGameObject(cx, &soundClass, proto, native, sizeof(CPvSoundManager));
  if (!obj) {
    // No script object owns the native, so it is deleted here.
    delete native;
    return false;
  }
  // From now on, closing the context stops all audio engine sounds.
  gManagerMade = true;
  args.rval().setObject(*obj);
  return true;
}

// Methods cannot be deleted from the prototype and show up when it is enumerated.
constexpr unsigned kFlags = JSPROP_PERMANENT | JSPROP_ENUMERATE;
// Each declares arity 0 and checks the argument count itself. The names are the ones scripts call,
// spelling included.
const JSFunctionSpec functions[] = {
    SCRIPTHOST_FN("SetFolderPath", js_SetFolderPath, 0, kFlags),
    SCRIPTHOST_FN("PlayBackgroundMusic", js_PlayBackgroundMusic, 0, kFlags),
    SCRIPTHOST_FN("StopBackgroundMusic", js_StopBackgroundMusic, 0, kFlags),
    SCRIPTHOST_FN("PauseBackgroundMusic", js_PauseBackgroundMusic, 0, kFlags),
    SCRIPTHOST_FN("ResumeBackgrounMusic", js_ResumeBackgrounMusic, 0, kFlags),
    SCRIPTHOST_FN("PlayEffect", js_PlayEffect, 0, kFlags),
    SCRIPTHOST_FN("StopEffect", js_StopEffect, 0, kFlags),
    SCRIPTHOST_FN("StopAllEffects", js_StopAllEffects, 0, kFlags),
    SCRIPTHOST_FN("IsPlayingEffect", js_IsPlayingEffect, 0, kFlags),
    SCRIPTHOST_FN("GetEffectsVolume", js_GetEffectsVolume, 0, kFlags),
    SCRIPTHOST_FN("SetEffectsVolume", js_SetEffectsVolume, 0, kFlags),
    SCRIPTHOST_FN("GetBackgroundMusicVolume", js_GetBackgroundMusicVolume, 0, kFlags),
    SCRIPTHOST_FN("SetBackgroundMusicVolume", js_SetBackgroundMusicVolume, 0, kFlags),
    SCRIPTHOST_FN("PreloadBackgroundMusic", js_PreloadBackgroundMusic, 0, kFlags),
    SCRIPTHOST_FN("PreloadEffect", js_PreloadEffect, 0, kFlags),
    SCRIPTHOST_FN("GetCurrentBackgroundMusicID", js_GetCurrentBackgroundMusicID, 0, kFlags),
    JS_FS_END,
};

}  // namespace

void jsb_register_PvSoundManager_AUTO(JSContext* cx, JS::HandleObject global) {
  // Registered before the class exists, so the hook is in place for any manager the scripts make.
  scripthost::addContextClosingHook(&stopSoundsOfRuntime);
  // No parent prototype and no static members. The constructor goes through scripthost::checked,
  // and the methods go onto the prototype.
  JSObject* proto = JS_InitClass(cx, global, nullptr, &soundClass,
                                 scripthost::checked<js_PvSoundManager_AUTO_constructor>, 0, nullptr,
                                 functions, nullptr, nullptr);
  JS::Heap<JSObject*>& slot = prototypeSlot();
  // The named root keeps the prototype alive for the constructor, which reads it back from this
  // slot.
  slot = proto;
  scripthost::addNamedObjectRoot(&slot, "PvSoundManager_AUTO prototype");
}
