// The scene-file reader classes; creating a reader and loading files through it are bound by hand
// (manual/ccbreader).
#include "bindings/jsb_cocos2dx_ccbreader.h"

#include "bindings/jsb_binder.h"
#include "engine/ccbreader/CCBReader.h"

// Adds cc.BuilderAnimationManager and cc._Reader, binding each listed script name to the engine
// member of the same name.
void register_all_cocos2dx_builder(JSContext* cx, JS::HandleObject global) {
  using namespace cocosbuilder;
  JS::RootedObject cc(cx, jsb::getNamespace(cx, global, "cc"));
  // The && chain stops at the first failure: without a cc namespace neither class is made, and
  // _Reader is skipped if the animation manager fails.
  const bool ok = cc &&
                  jsb::Class<CCBAnimationManager>(cx, cc, "BuilderAnimationManager")
                      .method<&CCBAnimationManager::runAnimationsForSequenceNamed>("runAnimationsForSequenceNamed")
                      .method<&CCBAnimationManager::getRunningSequenceName>("getRunningSequenceName")
                      .method<&CCBAnimationManager::getAutoPlaySequenceName>("getAutoPlaySequenceName")
                      .method<&CCBAnimationManager::getRootNode>("getRootNode")
                      .ok() &&
                  jsb::Class<CCBReader>(cx, cc, "_Reader")
                      .method<&CCBReader::getAnimationManager>("getAnimationManager")
                      .method<&CCBReader::getOwner>("getOwner")
                      .ok();
  // A failure is reported here rather than returned, since this function returns nothing.
  if (!ok) ScriptingCore::reportPendingException(cx);
}
