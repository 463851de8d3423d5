// The scene-file reader classes; creating a reader and loading files through it are bound by hand
// (manual/scenefile).
#include "bindings/jsb_engine2d_builder.h"

#include "bindings/jsb_binder.h"
#include "engine/scenefile/SceneFileReader.h"

// The scene-file classes hang on `cc`; they define no create, since scripts get readers from
// hand-written natives.
void register_all_engine2d_builder(JSContext* cx, JS::HandleObject global) {
  using namespace scenefile;
  // A null namespace makes `ok` false at once, so no class is registered.
  JS::RootedObject cc(cx, jsb::getNamespace(cx, global, "cc"));
  // The animation manager is registered first; a failure there skips `_Reader`.
  const bool ok = cc &&
                  jsb::Class<SceneFileAnimationManager>(cx, cc, "BuilderAnimationManager")
                      .method<&SceneFileAnimationManager::runAnimationsForSequenceNamed>("runAnimationsForSequenceNamed")
                      .method<&SceneFileAnimationManager::getRunningSequenceName>("getRunningSequenceName")
                      .method<&SceneFileAnimationManager::getAutoPlaySequenceName>("getAutoPlaySequenceName")
                      .method<&SceneFileAnimationManager::getRootNode>("getRootNode")
                      .ok() &&
                  jsb::Class<SceneFileReader>(cx, cc, "_Reader")
                      .method<&SceneFileReader::getAnimationManager>("getAnimationManager")
                      .method<&SceneFileReader::getOwner>("getOwner")
                      .ok();
  // The void return gives no failure signal, so the pending exception is reported here instead.
  if (!ok) ScriptingCore::reportPendingException(cx);
}
