// The 3D classes; their asynchronous creation, the terrain's description, bounding boxes, vertex
// attributes and cube sampler parameters are bound by hand (manual/3d).
#include "bindings/jsb_engine2d_3d.h"

#include "bindings/jsb_binder.h"
#include "engine/3d/CC3D.h"

// Registers Mesh, TextureCube and the two Node-based classes, Sprite3D and Terrain, as script
// classes under the global `jsb` object, in the order written.
void register_all_engine2d_3d(JSContext* cx, JS::HandleObject global) {
  using namespace engine2d;
  // getNamespace reuses an existing `jsb` object or makes a plain one. It gives null, with an
  // exception pending, when `jsb` holds something that is not an object.
  JS::RootedObject ns(cx, jsb::getNamespace(cx, global, "jsb"));
  // The && chain stops at the first failure, so no class after a failed one is registered.
  const bool ok =
      ns &&
      jsb::Class<Mesh>(cx, ns, "Mesh")
          .method<&Mesh::getName>("getName")
          .method<&Mesh::getMeshVertexAttribCount>("getMeshVertexAttribCount")
          .method<&Mesh::getVertexSizeInBytes>("getVertexSizeInBytes")
          .ok() &&
      jsb::Class<Sprite3D, Node>(cx, ns, "Sprite3D")
          .statics<jsb::overload<Sprite3D*()>(&Sprite3D::create),
                   jsb::overload<Sprite3D*(const std::string&)>(&Sprite3D::create),
                   jsb::overload<Sprite3D*(const std::string&, const std::string&)>(&Sprite3D::create)>("create")
          .method<&Sprite3D::getMeshCount>("getMeshCount")
          .method<&Sprite3D::getMeshByIndex>("getMeshByIndex")
          .method<&Sprite3D::getMeshByName>("getMeshByName")
          .method<&Sprite3D::getMesh>("getMesh")
          .method<&Sprite3D::setTexture>("setTexture")
          .method<&Sprite3D::getTexturePath>("getTexturePath")
          .ok() &&
      jsb::Class<TextureCube>(cx, ns, "TextureCube").statics<&TextureCube::create>("create").ok() &&
      jsb::Class<Terrain, Node>(cx, ns, "Terrain").ok();
  // The function returns nothing, so a failure is reported here rather than passed to the caller.
  if (!ok) ScriptingCore::reportPendingException(cx);
}
