#pragma once
// A scene-graph node whose drawing is done by script: each draw queues a custom render command,
// and when the renderer runs it the node calls its script object's `draw` with the node's
// transform loaded as the current model-view matrix, so the script can draw through `gl`.
#include <jsapi.h>

#include "engine/Node.h"
#include "engine/renderer/Renderer.h"

namespace engine2d {

class GLNode : public Node {
 public:
  static GLNode* create();

  void draw(Renderer* renderer, const Mat4& transform, uint32_t flags) override;

 protected:
  GLNode() = default;
  ~GLNode() override = default;

 private:
  void onDraw(const Mat4& transform, uint32_t flags);

  CustomCommand _renderCommand;
};

}  // namespace engine2d

// Defines the script class cc.GLNode on the `cc` object.
void jsb_register_GLNode(JSContext* cx, JS::HandleObject cc);
