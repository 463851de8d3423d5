#pragma once
// Children drawn only where the stencil node draws (or, inverted, only where it does not),
// through the GL stencil buffer. With an alpha threshold below 1, only stencil pixels whose
// alpha is above the threshold count. Clipping nodes nest (up to 8 deep, one stencil bit
// each); without a stencil the children draw unclipped.
#include "engine/Node.h"
#include "engine/renderer/Renderer.h"

namespace engine2d {

class ClippingNode : public Node {
 public:
  static ClippingNode* create();
  static ClippingNode* create(Node* stencil);

  bool init() override;
  virtual bool init(Node* stencil);

  Node* getStencil() const { return _stencil; }
  void setStencil(Node* stencil);
  float getAlphaThreshold() const { return _alphaThreshold; }
  void setAlphaThreshold(float threshold) { _alphaThreshold = threshold; }
  bool isInverted() const { return _inverted; }
  void setInverted(bool inverted) { _inverted = inverted; }
  bool hasContent() const { return !_children.empty(); }

  void visit(Renderer* renderer, const Mat4& parentTransform, uint32_t parentFlags) override;
  void onEnter() override;
  void onExit() override;

 protected:
  ClippingNode() = default;
  ~ClippingNode() override;

  Node* _stencil = nullptr;
  float _alphaThreshold = 1.f;
  bool _inverted = false;
  CustomCommand _beforeStencil, _afterStencil, _afterChildren;
};

}  // namespace engine2d
