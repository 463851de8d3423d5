/*
 * Clips a node's content with the GL stencil buffer. It queues three custom commands around the
 * stencil's draw commands and the content's. The first gives this node its own stencil bit, clears
 * it, and lets the stencil's fragments set it with colour writes off. The second turns colour back
 * on and tests that bit together with every outer layer's. The third pops the layer and restores
 * the outer test. One function-local vector, shared by every clipping node, carries the nesting
 * while the queue runs, so the commands must run in the order they were added.
 */
#include "engine/renderer/ClippingNode.h"

#include <GL/glew.h>

#include <vector>

#include "engine/Director.h"
#include "engine/Log.h"
#include "engine/renderer/GLProgram.h"
#include "engine/renderer/GLStateCache.h"

namespace engine2d {
namespace {
// Stencil layers open while the queue runs: each one's reference value and mask.
struct StencilLayer {
  // The value the layer expects. It is −1, with a mask of 0, for a layer past the eighth that
  // clips nothing.
  GLint ref;
  GLuint mask;
};
// A single shared stack lets nested clipping nodes see the layers of the nodes around them.
std::vector<StencilLayer>& layers() {
  static std::vector<StencilLayer> open;
  return open;
}
// The depth warning is logged once per process.
bool g_warnedDepth = false;
}  // namespace

ClippingNode* ClippingNode::create() {
  auto* node = new ClippingNode();
  node->init();
  node->autorelease();
  return node;
}

ClippingNode* ClippingNode::create(Node* stencil) {
  auto* node = new ClippingNode();
  node->init(stencil);
  node->autorelease();
  return node;
}

bool ClippingNode::init() { return init(nullptr); }

bool ClippingNode::init(Node* stencil) {
  setStencil(stencil);
  // A threshold of 1 means no alpha test.
  _alphaThreshold = 1.f;
  _inverted = false;
  return true;
}

ClippingNode::~ClippingNode() {
  if (_stencil) _stencil->release();
}

void ClippingNode::setStencil(Node* stencil) {
  // The new stencil is retained before the old one is released. Setting the same stencil again
  // changes nothing.
  if (stencil == _stencil) return;
  if (stencil) stencil->retain();
  if (_stencil) {
    // The stencil is not a child, so this node carries it through enter and exit. A stencil
    // replaced while running is exited first.
    if (_running && _stencil->isRunning()) {
      _stencil->onExitTransitionDidStart();
      _stencil->onExit();
    }
    _stencil->release();
  }
  _stencil = stencil;
  if (_stencil && _running) {
    _stencil->onEnter();
    _stencil->onEnterTransitionDidFinish();
  }
}

void ClippingNode::onEnter() {
  Node::onEnter();
  // The running check keeps a stencil already entered by setStencil from being entered twice.
  if (_stencil && !_stencil->isRunning()) {
    _stencil->onEnter();
    _stencil->onEnterTransitionDidFinish();
  }
}

void ClippingNode::onExit() {
  if (_stencil && _stencil->isRunning()) {
    _stencil->onExitTransitionDidStart();
    _stencil->onExit();
  }
  Node::onExit();
}

void ClippingNode::visit(Renderer* renderer, const Mat4& parentTransform, uint32_t parentFlags) {
  if (!_visible || !renderer) return;
  // Without a stencil, the node visits like a plain node and nothing is clipped.
  if (!_stencil) {
    Node::visit(renderer, parentTransform, parentFlags);
    return;
  }
  const Mat4 transform = parentTransform * getNodeToParentTransform();
  Director* director = Director::getInstance();
  // The model-view stack holds this node's transform while the stencil and the children visit, and
  // is popped at the end.
  director->pushMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_MODELVIEW);
  director->loadMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_MODELVIEW, transform);

  // Copied now, because the lambdas run later, when the queue executes.
  const float threshold = _alphaThreshold;
  const bool inverted = _inverted;
  _beforeStencil.init(_globalZOrder);
  _beforeStencil.func = [renderer, threshold] {
    auto& open = layers();
    // Bits 0 through 7 are used up. A placeholder keeps each push paired with the pop in
    // _afterChildren.
    if (open.size() >= 8) {
      if (!g_warnedDepth) log("ClippingNode: more than 8 nested clipping nodes; the inner ones do not clip");
      g_warnedDepth = true;
      open.push_back(StencilLayer{-1, 0});
      return;
    }
    // For example, a third nested node finds two layers open and takes bit 4.
    const GLuint bit = 1u << open.size();
    glEnable(GL_STENCIL_TEST);
    glStencilMask(bit);
    glClearStencil(0);
    // With the write mask set to this bit, the clear resets only this layer and keeps the outer
    // layers' bits.
    glClear(GL_STENCIL_BUFFER_BIT);
    // Every fragment of the stencil sets this layer's bit and shows nothing.
    glStencilFunc(GL_NEVER, static_cast<GLint>(bit), bit);
    // GL_NEVER fails every fragment, and the fail operation REPLACE writes ref under the mask,
    // which sets the bit.
    glStencilOp(GL_REPLACE, GL_KEEP, GL_KEEP);
    glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
    open.push_back(StencilLayer{static_cast<GLint>(bit), bit});
    // Below 1, the stencil draws with the alpha-test program, given the threshold as its uniform.
    // If that program is not found, every stencil fragment counts.
    if (threshold < 1.f) {
      GLProgram* alphaTest =
          GLProgramCache::getInstance()->getGLProgram(GLProgram::SHADER_NAME_POSITION_TEXTURE_ALPHA_TEST);
      if (alphaTest) {
        alphaTest->setUniformLocationWith1f(alphaTest->getUniformLocation(GLProgram::UNIFORM_NAME_ALPHA_TEST_VALUE),
                                            threshold);
        renderer->setProgramOverride(alphaTest);
      }
    }
  };
  renderer->addCommand(&_beforeStencil);
  _beforeStencil.func = nullptr;

  // The stencil's commands are queued between _beforeStencil and _afterStencil, so they write the
  // bit.
  _stencil->visit(renderer, transform, parentFlags);

  _afterStencil.init(_globalZOrder);
  _afterStencil.func = [renderer, inverted] {
    renderer->setProgramOverride(nullptr);
    auto& open = layers();
    // For an overflow placeholder, state is left as it is, and this node does not clip.
    if (open.empty() || open.back().mask == 0) return;
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glStencilMask(0);
    // Draw where this layer's bit is set (or clear, inverted) and every outer layer's holds.
    GLuint mask = 0;
    GLint ref = 0;
    // For example, an outer layer on bit 1 and an inverted inner layer on bit 2 give mask 3 and
    // ref 1. Drawing then happens where bit 1 is set and bit 2 is clear.
    for (std::size_t i = 0; i < open.size(); ++i) {
      if (open[i].mask == 0) continue;
      mask |= open[i].mask;
      if (i + 1 < open.size() || !inverted) ref |= open[i].ref;
    }
    // An inverted layer records ref 0, so clipping nodes nested inside also require its bit to be
    // clear.
    open.back().ref = inverted ? 0 : open.back().ref;
    glStencilFunc(GL_EQUAL, ref, mask);
    glStencilOp(GL_KEEP, GL_KEEP, GL_KEEP);
  };
  renderer->addCommand(&_afterStencil);
  _afterStencil.func = nullptr;

  // The clipped content: the node's own drawing and its children, in draw order.
  sortAllChildren();
  // The copy and the retains keep children alive if visiting changes the list. The parent check
  // skips children detached meanwhile.
  std::vector<Node*> children(_children);
  for (Node* child : children) child->retain();
  std::size_t i = 0;
  // Children with negative local z draw before the node's own drawing; the rest draw after it.
  for (; i < children.size() && children[i]->getLocalZOrder() < 0; ++i)
    if (children[i]->getParent() == this) children[i]->visit(renderer, transform, parentFlags);
  draw(renderer, transform, parentFlags);
  for (; i < children.size(); ++i)
    if (children[i]->getParent() == this) children[i]->visit(renderer, transform, parentFlags);
  for (Node* child : children) child->release();

  _afterChildren.init(_globalZOrder);
  _afterChildren.func = [] {
    auto& open = layers();
    if (open.empty()) return;
    // The test is rebuilt from the outer layers; placeholders add nothing to it. With no real
    // layer left, the stencil test is turned off and the full write mask restored.
    open.pop_back();
    GLuint mask = 0;
    GLint ref = 0;
    for (const StencilLayer& l : open) {
      mask |= l.mask;
      ref |= l.ref;
    }
    if (mask == 0) {
      glDisable(GL_STENCIL_TEST);
      glStencilMask(0xff);
    } else {
      glStencilFunc(GL_EQUAL, ref, mask);
    }
  };
  renderer->addCommand(&_afterChildren);
  _afterChildren.func = nullptr;
  _modelViewTransform = transform;
  director->popMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_MODELVIEW);
}

}  // namespace engine2d
