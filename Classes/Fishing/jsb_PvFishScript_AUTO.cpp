/*
 * Exposes a native fish-data object to scripts as the class PvFishScript_AUTO, whose objects each
 * own one heap-allocated native that is freed when the object is finalized. Each Load bind calls
 * the native's loader, then flattens the nested tables it filled into parallel integer arrays on a
 * fresh plain object. Each group gets an id entry and a size entry, and its members' fields are
 * concatenated, so a script walks them by summing sizes. The Release binds call the matching
 * native release, and SetRootFolderPath passes a path through. Registration must run before any
 * construction, because the constructor reads the prototype that registration stores and roots.
 */
#include "Classes/Fishing/jsb_PvFishScript_AUTO.h"

#include <js/PropertyAndElement.h>

#include <string>
#include <vector>

#include "Classes/Fishing/PvFishScript.h"
#include "manual/ScriptHost.h"
#include "manual/js_container_conversions.h"
#include "manual/js_manual_conversions.h"
#include "manual/js_proxies.h"

namespace {

// Each script object owns its native and the tables in it: they go when the object is collected.
void finalize(JS::GCContext*, JSObject* obj) {
  // A null private means no native was ever attached, so there is nothing to release or delete.
  auto* native = static_cast<PvFishScript_AUTO*>(scripthost::getPrivate(obj));
  if (!native) return;
  // The size must match the one given to newOwningGameObject in the constructor, so the accounted
  // memory balances.
  releaseOwnedNativeMemory(obj, sizeof(PvFishScript_AUTO));
  delete native;
}

// Only the finalize hook is set; every other class operation is left at the engine default.
const JSClassOps classOps = {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, finalize, nullptr, nullptr, nullptr};
const JSClass fishClass = {"PvFishScript_AUTO", JSCLASS_HAS_RESERVED_SLOTS(1) | JSCLASS_FOREGROUND_FINALIZE,
                           &classOps, nullptr, nullptr, nullptr};

// The prototype that every constructed object gets; allocated once so the rooted slot never moves.
JS::Heap<JSObject*>& prototypeSlot() {
  // Allocated once and never freed, so the address handed to addNamedObjectRoot stays valid for
  // the life of the process.
  static auto* slot = new JS::Heap<JSObject*>();
  return *slot;
}

// The native behind this, or null after raising the class's message. Only objects of this class
// are asked for their slot, so another class's private pointer is never taken for ours.
PvFishScript_AUTO* nativeOf(JSContext* cx, const JS::CallArgs& args, const char* name) {
  JS::RootedObject self(cx);
  // When computeThis fails an exception is already pending, and null is returned without raising a
  // second one.
  if (!args.computeThis(cx, &self)) return nullptr;
  // The class check comes before reading the private slot, so a method moved onto a foreign object
  // raises the message instead of casting unrelated data.
  void* p = (self && JS::GetClass(self) == &fishClass) ? scripthost::getPrivate(self) : nullptr;
  if (!p) scripthost::throwError(cx, "Invalid object call for function %s", name);
  return static_cast<PvFishScript_AUTO*>(p);
}

// A failing native always leaves an exception, so the calling script can catch it.
bool wrongCount(JSContext* cx, const JS::CallArgs& args, const char* name) {
  return scripthost::throwError(cx, "%s : wrong number of arguments: %u, was expecting 0", name, args.length());
}

// The JS_SetProperty result is ignored; answer clears any exception it leaves.
void setArray(JSContext* cx, JS::HandleObject obj, const char* key, JS::Value array) {
  JS::RootedValue v(cx, array);
  JS_SetProperty(cx, obj, key, v);
}

// Ordered name-to-vector pairs, so the keys listed at construction are set first and in that
// order, and each is set even when it stays empty: an empty table gives every listed key an empty
// array.
struct Arrays {
  Arrays(std::initializer_list<const char*> keys) {
    for (const char* k : keys) ints.emplace_back(k, std::vector<int>());
  }
  std::vector<std::pair<const char*, std::vector<int>>> ints;

  // Keys are compared by text, not by pointer, so equal literals from different places find the
  // same vector; an unknown key is appended and comes out after the listed ones.
  std::vector<int>& operator[](const char* key) {
    for (auto& [k, v] : ints)
      if (std::string(k) == key) return v;
    ints.emplace_back(key, std::vector<int>());
    return ints.back().second;
  }
};

// Sets the arrays on a new plain object in their order of first use; null when it cannot be made.
bool answer(JSContext* cx, const JS::CallArgs& args, Arrays& arrays, const std::vector<float>* angles = nullptr) {
  // If the object cannot be created, the call still succeeds and returns null with the exception
  // cleared, so a script sees null rather than a throw.
  JS::RootedObject obj(cx, JS_NewPlainObject(cx));
  if (!obj) {
    JS_ClearPendingException(cx);
    args.rval().setNull();
    return true;
  }
  for (auto& [key, values] : arrays.ints) setArray(cx, obj, key, std_vector_int_to_jsval(cx, values));
  if (angles) setArray(cx, obj, "TrackAngle", std_vector_float_to_jsval(cx, *angles));
  // The sets are not checked; an exception one of them left must not outlive this success.
  JS_ClearPendingException(cx);
  args.rval().setObject(*obj);
  return true;
}

bool js_SetRootFolderPath(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  auto* native = nativeOf(cx, args, "SetRootFolderPath");
  if (!native) return false;
  args.rval().setUndefined();
  // With any other argument count the call does nothing and returns undefined without raising.
  if (args.length() != 1) return true;
  std::string path;
  if (!jsval_to_std_string(cx, args[0], &path))
    return scripthost::reportBindingError(cx, __FILE__, __LINE__, "PvFishScript_AUTO::SetRootFolderPath",
                                          "PvFishScript_AUTO SetRootFolderPath : Error processing arguments");
  native->SetRootFolderPath(path);
  return true;
}

bool js_LoadFishRandSwatchBind(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  auto* native = nativeOf(cx, args, "LoadFishRandSwatchBind");
  if (!native) return false;
  args.rval().setUndefined();
  // As in SetRootFolderPath, a wrong count returns undefined silently and the loader is not
  // called.
  if (args.length() != 1) return true;
  int32_t number;
  if (!jsval_to_int32(cx, args[0], &number))
    return scripthost::reportBindingError(cx, __FILE__, __LINE__, "PvFishScript_AUTO::LoadFishRandSwatchBind",
                                          "PvFishScript_AUTO LoadFishRandSwatchBind : Error processing arguments");
  native->LoadFishRandSwatch(number);
  // Layout example: swatches with 3 and 1 fish give RandSwatchIDArr of length 2, RandSwatchSize
  // [3, 1], and each per-fish array of length 4; the second swatch's fish start at index 3.
  Arrays a{"RandSwatchIDArr", "RandSwatchSize", "FishTypeArr", "TrackIDArr", "ScriptIDArr", "FishGroupTrackIDArr", "ApparrFrameArr", "FishMainIDArr"};
  for (const auto& [key, fish] : native->randSwatches()) {
    a["RandSwatchIDArr"].push_back(key);
    a["RandSwatchSize"].push_back(static_cast<int>(fish.size()));
    for (const RandSwatchFish& f : fish) {
      a["FishTypeArr"].push_back(f.fishType);
      a["TrackIDArr"].push_back(f.trackId);
      a["ScriptIDArr"].push_back(f.scriptId);
      a["FishGroupTrackIDArr"].push_back(f.fishGroupTrackId);
      a["ApparrFrameArr"].push_back(f.appearFrame);
      a["FishMainIDArr"].push_back(f.fishMainId);
    }
  }
  return answer(cx, args, a);
}

bool js_LoadNormalTrackBind(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  auto* native = nativeOf(cx, args, "LoadNormalTrackBind");
  if (!native) return false;
  args.rval().setUndefined();
  if (args.length() != 0) return wrongCount(cx, args, "LoadNormalTrackBind");
  native->LoadNormalTrack();
  // Arrays holds ints only, so the float angles are gathered beside it and answer sets them last
  // as TrackAngle, one per point, aligned with TrackXArr and TrackYArr.
  Arrays a{"TrackIDArr", "TrackSizeArr", "TrackXArr", "TrackYArr"};
  std::vector<float> angles;
  for (const auto& [id, track] : native->tracks()) {
    a["TrackIDArr"].push_back(id);
    a["TrackSizeArr"].push_back(static_cast<int>(track.points.size()));
    for (const TrackPoint& p : track.points) {
      a["TrackXArr"].push_back(p.x);
      a["TrackYArr"].push_back(p.y);
      angles.push_back(p.angle);
    }
  }
  return answer(cx, args, a, &angles);
}

bool js_LoadFishScriptInfoBind(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  auto* native = nativeOf(cx, args, "LoadFishScriptInfoBind");
  if (!native) return false;
  args.rval().setUndefined();
  if (args.length() != 0) return wrongCount(cx, args, "LoadFishScriptInfoBind");
  native->LoadFishScriptInfo();
  // Same layout as the tracks: ScriptSizeArr[i] fish follow the earlier scripts' fish in every
  // per-fish array.
  Arrays a{"ScriptIDArr", "ScriptSizeArr", "AppearFrameArr", "TrackIDArr", "ScriptFishTypeArr", "ScriptXArr", "ScriptYArr"};
  for (const auto& [id, fish] : native->scripts()) {
    a["ScriptIDArr"].push_back(id);
    a["ScriptSizeArr"].push_back(static_cast<int>(fish.size()));
    for (const ScriptFish& f : fish) {
      a["AppearFrameArr"].push_back(f.appearFrame);
      a["TrackIDArr"].push_back(f.trackId);
      a["ScriptFishTypeArr"].push_back(f.fishType);
      a["ScriptXArr"].push_back(f.x);
      a["ScriptYArr"].push_back(f.y);
    }
  }
  return answer(cx, args, a);
}

bool js_LoadFishLineupInfoBind(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  auto* native = nativeOf(cx, args, "LoadFishLineupInfoBind");
  if (!native) return false;
  args.rval().setUndefined();
  if (args.length() != 0) return wrongCount(cx, args, "LoadFishLineupInfoBind");
  native->LoadFishLineupInfo();
  // Three levels: LineupSizeArr counts each lineup's sections, LineupOnSectionLineupSizeArr counts
  // each section's scripts, and the script arrays run over all sections of all lineups in order.
  Arrays a{"LineupIDArr", "LineupSizeArr", "LineupStartFrameArr", "LineupEndFrameArr", "LineupOnSectionLineupSizeArr", "LineupScriptIDArr", "LineupScriptAppearFrameArr", "LineupScriptMainIDArr"};
  for (const auto& [id, sections] : native->lineups()) {
    a["LineupIDArr"].push_back(id);
    a["LineupSizeArr"].push_back(static_cast<int>(sections.size()));
    for (const LineupSection& s : sections) {
      a["LineupStartFrameArr"].push_back(s.startFrame);
      a["LineupEndFrameArr"].push_back(s.endFrame);
      a["LineupOnSectionLineupSizeArr"].push_back(static_cast<int>(s.scripts.size()));
      for (const LineupScript& e : s.scripts) {
        a["LineupScriptIDArr"].push_back(e.scriptId);
        a["LineupScriptAppearFrameArr"].push_back(e.appearFrame);
        a["LineupScriptMainIDArr"].push_back(e.mainId);
      }
    }
  }
  return answer(cx, args, a);
}

// The releases differ in how they answer a wrong count: raising "invalid call", or failing
// without a script error.
template <void (PvFishScript_AUTO::*Release)(), bool Raise>
bool js_Release(JSContext* cx, unsigned argc, JS::Value* vp, const char* name, const char* qualified) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  auto* native = nativeOf(cx, args, name);
  if (!native) return false;
  args.rval().setUndefined();
  // On a wrong count the native release is not called in either mode; only the error text differs.
  if (args.length() != 0) return Raise ? scripthost::throwError(cx, "invalid call: %s", qualified) : wrongCount(cx, args, name);
  (native->*Release)();
  return true;
}

bool js_ReleaseFishRandSwatchBind(JSContext* cx, unsigned argc, JS::Value* vp) {
  return js_Release<&PvFishScript_AUTO::ReleaseFishRandSwatch, true>(
      cx, argc, vp, "ReleaseFishRandSwatchBind", "PvFishScript_AUTO::ReleaseFishRandSwatchBind");
}
bool js_ReleaseNormalTrackBind(JSContext* cx, unsigned argc, JS::Value* vp) {
  return js_Release<&PvFishScript_AUTO::ReleaseNormalTrack, true>(cx, argc, vp, "ReleaseNormalTrackBind",
                                                                   "PvFishScript_AUTO::ReleaseNormalTrackBind");
}
bool js_ReleaseScriptInfoBind(JSContext* cx, unsigned argc, JS::Value* vp) {
  // The qualified name is empty because it is used only when Raise is true.
  return js_Release<&PvFishScript_AUTO::ReleaseScriptInfo, false>(cx, argc, vp, "ReleaseScriptInfoBind", "");
}
bool js_ReleaseLineupInfoBind(JSContext* cx, unsigned argc, JS::Value* vp) {
  return js_Release<&PvFishScript_AUTO::ReleaseLineupInfo, false>(cx, argc, vp, "ReleaseLineupInfoBind", "");
}

bool js_PvFishScript_AUTO_constructor(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  // Before registration the slot is null, and the object is created with that null prototype.
  JS::RootedObject proto(cx, prototypeSlot().get());
  // The native is created first and is owned by the object only once creation succeeds, so on
  // failure it is deleted here.
  auto* native = new PvFishScript_AUTO();
  JSObject* obj = newOwningGameObject(cx, &fishClass, proto, native, sizeof(PvFishScript_AUTO));
  if (!obj) {
    delete native;
    return false;
  }
  args.rval().setObject(*obj);
  return true;
}

// JSPROP_PERMANENT keeps scripts from deleting the methods from the prototype.
constexpr unsigned kFlags = JSPROP_PERMANENT | JSPROP_ENUMERATE;
// The arities are the functions' reported lengths; each bind checks its own argument count.
const JSFunctionSpec functions[] = {
    SCRIPTHOST_FN("SetRootFolderPath", js_SetRootFolderPath, 1, kFlags),
    SCRIPTHOST_FN("LoadFishRandSwatchBind", js_LoadFishRandSwatchBind, 1, kFlags),
    SCRIPTHOST_FN("ReleaseFishRandSwatchBind", js_ReleaseFishRandSwatchBind, 0, kFlags),
    SCRIPTHOST_FN("LoadNormalTrackBind", js_LoadNormalTrackBind, 0, kFlags),
    SCRIPTHOST_FN("ReleaseNormalTrackBind", js_ReleaseNormalTrackBind, 0, kFlags),
    SCRIPTHOST_FN("LoadFishScriptInfoBind", js_LoadFishScriptInfoBind, 0, kFlags),
    SCRIPTHOST_FN("ReleaseScriptInfoBind", js_ReleaseScriptInfoBind, 0, kFlags),
    SCRIPTHOST_FN("LoadFishLineupInfoBind", js_LoadFishLineupInfoBind, 0, kFlags),
    SCRIPTHOST_FN("ReleaseLineupInfoBind", js_ReleaseLineupInfoBind, 0, kFlags),
    JS_FS_END,
};

}  // namespace

void jsb_register_PvFishScript_AUTO(JSContext* cx, JS::HandleObject global) {
  JSObject* proto = JS_InitClass(cx, global, nullptr, &fishClass,
                                 scripthost::checked<js_PvFishScript_AUTO_constructor>, 0, nullptr,
                                 functions, nullptr, nullptr);
  JS::Heap<JSObject*>& slot = prototypeSlot();
  // Storing the prototype and then rooting its slot keeps it alive across collections so that each
  // construction can reuse it.
  slot = proto;
  scripthost::addNamedObjectRoot(&slot, "PvFishScript_AUTO prototype");
}
