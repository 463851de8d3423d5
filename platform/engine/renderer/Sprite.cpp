/*
 * Builds sprites, which are quads cut from a texture rectangle. Their four vertex positions and
 * texture coordinates are recomputed whenever the rectangle, texture, flip or frame offset
 * changes. Their vertex colours follow the node's colour and opacity, premultiplied when the
 * texture is. Each factory constructs a sprite, runs one of the init methods, and hands the result
 * to finish, which autoreleases it or releases it on failure. draw passes the cached quad and a
 * fixed index list to the renderer as the sprite's own reused TrianglesCommand. SpriteBatchNode
 * holds one texture and keeps, in order of addition, the sprite children it accepted.
 */
#include "engine/renderer/Sprite.h"

#include <GL/glew.h>

#include <algorithm>

#include "engine/FileUtils.h"  // printableText
#include "engine/Log.h"
#include "engine/renderer/GLProgram.h"
#include "engine/renderer/GLProgramState.h"
#include "engine/renderer/SpriteFrame.h"
#include "engine/renderer/Texture2D.h"
#include "engine/renderer/TextureCache.h"

namespace engine2d {
namespace {
// Indices into the quad's corners as laid out in memory (tl 0, bl 1, tr 2, br 3): triangles
// tl-bl-tr and br-tr-bl cover the rectangle.
const unsigned short kQuadIndices[6] = {0, 1, 2, 3, 2, 1};
}

// Takes the caller's freshly allocated object: on failure it is released and null returned, on
// success it is autoreleased so the caller gets a pointer it does not own.
template <typename T>
static T* finish(T* object, bool ok) {
  if (!ok) {
    object->release();
    return nullptr;
  }
  object->autorelease();
  return object;
}

Sprite* Sprite::create() {
  auto* s = new Sprite();
  return finish(s, s->init());
}

Sprite* Sprite::create(const std::string& filename) {
  auto* s = new Sprite();
  return finish(s, s->initWithFile(filename));
}

Sprite* Sprite::create(const std::string& filename, const Rect& rect) {
  auto* s = new Sprite();
  Texture2D* texture = TextureCache::getInstance()->addImage(filename);
  // A failed load short-circuits before initWithTexture, so finish releases the unused sprite and
  // returns null.
  return finish(s, texture && s->initWithTexture(texture, rect, false));
}

Sprite* Sprite::createWithTexture(Texture2D* texture) {
  if (!texture) return nullptr;
  auto* s = new Sprite();
  // Shows the whole texture: a rectangle at the origin with the texture's content size.
  return finish(s, s->initWithTexture(texture, Rect(Vec2::ZERO, texture->getContentSize()), false));
}

Sprite* Sprite::createWithTexture(Texture2D* texture, const Rect& rect, bool rotated) {
  if (!texture) return nullptr;
  auto* s = new Sprite();
  return finish(s, s->initWithTexture(texture, rect, rotated));
}

Sprite* Sprite::createWithSpriteFrame(SpriteFrame* frame) {
  if (!frame) return nullptr;
  auto* s = new Sprite();
  // init must run first because it resets the offset and flips; setSpriteFrame then applies the
  // frame's offset, texture and rectangle on top.
  const bool ok = s->init();
  if (ok) s->setSpriteFrame(frame);
  return finish(s, ok);
}

Sprite* Sprite::createWithSpriteFrameName(const std::string& name) {
  SpriteFrame* frame = SpriteFrameCache::getInstance()->getSpriteFrameByName(name);
  if (!frame) {
    log("Sprite: no sprite frame named %s", printableText(name).c_str());
    return nullptr;
  }
  return createWithSpriteFrame(frame);
}

Sprite::~Sprite() {
  if (_texture) _texture->release();
}

// A sprite with no texture and a zero rectangle; draw skips it until both are set.
bool Sprite::init() { return initWithTexture(nullptr, Rect::ZERO, false); }

bool Sprite::initWithFile(const std::string& filename) {
  Texture2D* texture = TextureCache::getInstance()->addImage(filename);
  if (!texture) return false;
  return initWithTexture(texture, Rect(Vec2::ZERO, texture->getContentSize()), false);
}

// The offset and flips are reset before setTexture and setTextureRect, because both call
// updateQuad, which reads them. Always returns true, even with a null texture.
bool Sprite::initWithTexture(Texture2D* texture, const Rect& rect, bool rotated) {
  _anchorPoint = Vec2(0.5f, 0.5f);
  _flippedX = _flippedY = false;
  _offsetPosition = Vec2::ZERO;
  _unflippedOffset = Vec2::ZERO;
  setGLProgramState(GLProgramState::getOrCreateWithGLProgramName(GLProgram::SHADER_NAME_POSITION_TEXTURE_COLOR));
  setTexture(texture);
  setTextureRect(rect, rotated, rect.size);
  return true;
}

void Sprite::setTexture(const std::string& filename) { setTexture(TextureCache::getInstance()->addImage(filename)); }

// The new texture is retained before the old one is released, and _texture takes the new pointer.
void Sprite::setTexture(Texture2D* texture) {
  if (texture != _texture) {
    if (texture) texture->retain();
    if (_texture) _texture->release();
    _texture = texture;
  }
  // Re-chosen on every call, even when the texture is unchanged, so it replaces any blend set with
  // setBlendFunc. Colours are then recomputed because premultiplying depends on the texture.
  _blendFunc = (_texture && !_texture->hasPremultipliedAlpha()) ? BlendFunc::ALPHA_NON_PREMULTIPLIED
                                                                  : BlendFunc::ALPHA_PREMULTIPLIED;
  updateColor();
  updateQuad();
}

void Sprite::setTextureRect(const Rect& rect) { setTextureRect(rect, false, rect.size); }

void Sprite::setTextureRect(const Rect& rect, bool rotated, const Size& untrimmedSize) {
  _rect = rect;
  _rectRotated = rotated;
  // The content size must be set before updateQuad, which centres the rectangle in it.
  Node::setContentSize(untrimmedSize);
  updateQuad();
}

void Sprite::setSpriteFrame(const std::string& name) {
  SpriteFrame* frame = SpriteFrameCache::getInstance()->getSpriteFrameByName(name);
  if (!frame) {
    log("Sprite: no sprite frame named %s", printableText(name).c_str());
    return;
  }
  setSpriteFrame(frame);
}

void Sprite::setSpriteFrame(SpriteFrame* frame) {
  if (!frame) return;
  // Stored before setTextureRect so that its updateQuad places the trimmed rectangle with this
  // frame's offset.
  _unflippedOffset = frame->getOffset();
  Texture2D* texture = frame->getTexture();
  // When the frame shares the current texture, setTexture is skipped, so a custom blend function
  // survives.
  if (texture != _texture) setTexture(texture);
  setTextureRect(frame->getRect(), frame->isRotated(), frame->getOriginalSize());
}

SpriteFrame* Sprite::getSpriteFrame() const {
  // Builds a new autoreleased frame from the current state, with the content size as the frame's
  // original size.
  return SpriteFrame::createWithTexture(_texture, _rect, _rectRotated, _unflippedOffset, _contentSize);
}

void Sprite::setFlippedX(bool flipped) {
  if (_flippedX == flipped) return;
  _flippedX = flipped;
  updateQuad();
}

void Sprite::setFlippedY(bool flipped) {
  if (_flippedY == flipped) return;
  _flippedY = flipped;
  updateQuad();
}

void Sprite::setColor(const Color3B& color) {
  Node::setColor(color);
  updateColor();
}

void Sprite::setOpacity(uint8_t opacity) {
  Node::setOpacity(opacity);
  updateColor();
}

// Example, premultiplied: colour (255,128,0) at opacity 128 gives r = 255*128/255 = 128, g =
// 128*128/255 = 64 (integer division), b = 0, a = 128. A non-premultiplied texture gets the colour
// unchanged. The products reach at most 65025 and are computed in int.
void Sprite::updateColor() {
  Color4B c(_color, _opacity);
  // Premultiplied textures take premultiplied vertex colours.
  if (!_texture || _texture->hasPremultipliedAlpha()) {
    c.r = static_cast<uint8_t>(c.r * _opacity / 255);
    c.g = static_cast<uint8_t>(c.g * _opacity / 255);
    c.b = static_cast<uint8_t>(c.b * _opacity / 255);
  }
  _quad.bl.colors = _quad.br.colors = _quad.tl.colors = _quad.tr.colors = c;
}

void Sprite::updateQuad() {
  // Where the rectangle sits in the content (trimmed frames are offset from the centre).
  const float w = _rect.size.width, h = _rect.size.height;
  // Example: content 100x80, rectangle 60x40, offset (5,-3) gives _offsetPosition (5+20, -3+20) =
  // (25,17), so x spans 25..85 and y 17..57. With flippedX the offset x becomes -5 and x starts at
  // 15.
  Vec2 offset = _unflippedOffset;
  if (_flippedX) offset.x = -offset.x;
  if (_flippedY) offset.y = -offset.y;
  _offsetPosition = Vec2(offset.x + (_contentSize.width - w) / 2.f, offset.y + (_contentSize.height - h) / 2.f);
  const float x1 = _offsetPosition.x, y1 = _offsetPosition.y, x2 = x1 + w, y2 = y1 + h;
  _quad.bl.vertices = Vec3(x1, y1, 0.f);
  _quad.br.vertices = Vec3(x2, y1, 0.f);
  _quad.tl.vertices = Vec3(x1, y2, 0.f);
  _quad.tr.vertices = Vec3(x2, y2, 0.f);
  // Without a texture, or with a zero or NaN texture size, the positions are updated but the
  // previous texture coordinates stay.
  if (!_texture) return;
  const float tw = static_cast<float>(_texture->getPixelsWide()), th = static_cast<float>(_texture->getPixelsHigh());
  if (!(tw > 0.f) || !(th > 0.f)) return;
  // The rectangle covers h texture pixels across and w down. Because it is turned, a horizontal
  // flip swaps top and bottom, and a vertical flip swaps left and right.
  if (_rectRotated) {
    // The rectangle lies turned a quarter clockwise in the texture.
    float left = _rect.origin.x / tw, right = (_rect.origin.x + h) / tw;
    float top = _rect.origin.y / th, bottom = (_rect.origin.y + w) / th;
    if (_flippedX) std::swap(top, bottom);
    if (_flippedY) std::swap(left, right);
    _quad.bl.texCoords = {left, top};
    _quad.br.texCoords = {left, bottom};
    _quad.tl.texCoords = {right, top};
    _quad.tr.texCoords = {right, bottom};
  } else {
    // Texture rows grow downward, so bottom = (y + h) / th is the larger v. Example: a 256x256
    // texture and rectangle (64,0,32,32) give u 0.25..0.375 and v 0..0.125.
    float left = _rect.origin.x / tw, right = (_rect.origin.x + w) / tw;
    float top = _rect.origin.y / th, bottom = (_rect.origin.y + h) / th;
    if (_flippedX) std::swap(left, right);
    if (_flippedY) std::swap(top, bottom);
    _quad.bl.texCoords = {left, bottom};
    _quad.br.texCoords = {right, bottom};
    _quad.tl.texCoords = {left, top};
    _quad.tr.texCoords = {right, top};
  }
}

void Sprite::draw(Renderer* renderer, const Mat4& transform, uint32_t flags) {
  // Nothing is queued without a texture with a GL name, without a program state, or when the
  // rectangle is empty or NaN.
  if (!_texture || !_texture->getName() || !_glProgramState) return;
  if (!(_rect.size.width > 0.f) || !(_rect.size.height > 0.f)) return;
  TrianglesCommand::Triangles triangles;
  // Reads the four corners as one array starting at tl, which needs tl, bl, tr and br laid out
  // consecutively. The renderer copies the vertices when the command is added.
  triangles.verts = &_quad.tl;
  triangles.vertCount = 4;
  triangles.indices = kQuadIndices;
  triangles.indexCount = 6;
  // The same member command is re-initialised every frame, overwriting last frame's texture, blend
  // and transform.
  _command.init(_globalZOrder, _texture->getName(), _glProgramState, _blendFunc, triangles, transform, flags);
  renderer->addCommand(&_command);
}

// ---- SpriteBatchNode ----

SpriteBatchNode* SpriteBatchNode::create(const std::string& fileImage, int capacity) {
  Texture2D* texture = TextureCache::getInstance()->addImage(fileImage);
  // Null when the image cannot be loaded.
  if (!texture) return nullptr;
  return createWithTexture(texture, capacity);
}

SpriteBatchNode* SpriteBatchNode::createWithTexture(Texture2D* texture, int capacity) {
  if (!texture) return nullptr;
  auto* node = new SpriteBatchNode();
  // capacity only reserves room in the sprite list; a negative value is treated as 0.
  node->_descendants.reserve(static_cast<std::size_t>(std::max(capacity, 0)));
  node->setTexture(texture);
  node->autorelease();
  return node;
}

SpriteBatchNode::~SpriteBatchNode() {
  if (_texture) _texture->release();
}

void SpriteBatchNode::setTexture(Texture2D* texture) {
  // Retains the new texture before releasing the old one. Sprites already added are not re-checked
  // against the new texture.
  if (texture == _texture) return;
  if (texture) texture->retain();
  if (_texture) _texture->release();
  _texture = texture;
}

bool SpriteBatchNode::accepts(Node* child) const {
  // Textures are compared by pointer, so a sprite must hold the very Texture2D object the batch
  // holds.
  auto* sprite = dynamic_cast<Sprite*>(child);
  if (!sprite) {
    log("SpriteBatchNode: only sprites can be added");
    return false;
  }
  if (sprite->getTexture() != _texture) {
    log("SpriteBatchNode: a sprite of another texture cannot be added");
    return false;
  }
  return true;
}

void SpriteBatchNode::addChild(Node* child, int localZOrder) {
  if (!accepts(child)) return;
  Node::addChild(child, localZOrder);
  // Recorded only if the base call actually made this node the parent, so a refused add leaves the
  // list unchanged.
  if (child->getParent() == this) _descendants.push_back(static_cast<Sprite*>(child));
}

void SpriteBatchNode::addChild(Node* child, int localZOrder, int tag) {
  if (!accepts(child)) return;
  Node::addChild(child, localZOrder, tag);
  if (child->getParent() == this) _descendants.push_back(static_cast<Sprite*>(child));
}

void SpriteBatchNode::addChild(Node* child, int localZOrder, const std::string& name) {
  if (!accepts(child)) return;
  Node::addChild(child, localZOrder, name);
  if (child->getParent() == this) _descendants.push_back(static_cast<Sprite*>(child));
}

void SpriteBatchNode::removeChild(Node* child, bool cleanup) {
  // Only the first matching entry is dropped. A node that is not in the list is still passed to
  // the base removal.
  auto it = std::find(_descendants.begin(), _descendants.end(), child);
  if (it != _descendants.end()) _descendants.erase(it);
  Node::removeChild(child, cleanup);
}

void SpriteBatchNode::removeAllChildrenWithCleanup(bool cleanup) {
  // The list is emptied before the base removes the children.
  _descendants.clear();
  Node::removeAllChildrenWithCleanup(cleanup);
}

}  // namespace engine2d
