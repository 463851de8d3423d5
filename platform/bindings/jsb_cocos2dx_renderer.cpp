// The `cc` drawing classes: sprites, TTF labels, colour layers, draw nodes and textures.
// Colours come from scripts as {r, g, b} in 0..255; shapes take an opacity in 0..1 beside it.
#include "bindings/jsb_cocos2dx_renderer.h"

#include "bindings/jsb_binder.h"
#include "bindings/jsb_cocos2dx_classes.h"
#include "engine/renderer/DrawNode.h"
#include "engine/renderer/Label.h"
#include "engine/renderer/Sprite.h"
#include "engine/renderer/Texture2D.h"
#include "engine/renderer/TextureCache.h"

namespace jsb {

namespace {

using namespace cocos2d;

// Scales each 0..255 channel to 0..1 and keeps the alpha as given. For example, {255, 128, 0} with
// alpha 0.5 gives (1, about 0.502, 0, 0.5).
Color4F shapeColor(const Color3B& c, float alpha) {
  return Color4F(c.r / 255.f, c.g / 255.f, c.b / 255.f, alpha);
}

// Free functions give each engine overload or adjusted call an address of its own, so the binder
// can name it as a template argument without a cast.
Sprite* plainSprite() { return Sprite::create(); }
Sprite* spriteFromFile(const std::string& file) { return Sprite::create(file); }
Sprite* spriteFromFileRect(const std::string& file, const Rect& rect) { return Sprite::create(file, rect); }
Sprite* spriteFromTexture(Texture2D* texture) { return Sprite::createWithTexture(texture); }
void setTextureRect(Sprite* self, const Rect& rect) { self->setTextureRect(rect); }
void setSpriteTexture(Sprite* self, Texture2D* texture) { self->setTexture(texture); }

Label* ttfLabel(const std::string& text, const std::string& font, float size) {
  return Label::createWithTTF(text, font, size);
}

LayerColor* plainLayer() { return LayerColor::create(); }
// A layer made from a colour is opaque, since its alpha is fixed at 255.
LayerColor* colourLayer(const Color3B& c) { return LayerColor::create(Color4B(c.r, c.g, c.b, 255)); }
LayerColor* sizedLayer(const Color3B& c, float w, float h) {
  return LayerColor::create(Color4B(c.r, c.g, c.b, 255), w, h);
}

// Forms without an alpha draw at full opacity, 1.
void drawDot(DrawNode* self, const Vec2& pos, float radius, const Color3B& c) {
  self->drawDot(pos, radius, shapeColor(c, 1.f));
}
void drawDotAlpha(DrawNode* self, const Vec2& pos, float radius, const Color3B& c, float alpha) {
  self->drawDot(pos, radius, shapeColor(c, alpha));
}
void drawSegment(DrawNode* self, const Vec2& from, const Vec2& to, float radius, const Color3B& c) {
  self->drawSegment(from, to, radius, shapeColor(c, 1.f));
}
void drawSolidRect(DrawNode* self, const Vec2& origin, const Vec2& dest, const Color3B& c) {
  self->drawSolidRect(origin, dest, shapeColor(c, 1.f));
}
void drawSolidRectAlpha(DrawNode* self, const Vec2& origin, const Vec2& dest, const Color3B& c, float alpha) {
  self->drawSolidRect(origin, dest, shapeColor(c, alpha));
}
void drawRect(DrawNode* self, const Vec2& origin, const Vec2& dest, const Color3B& c) {
  self->drawRect(origin, dest, shapeColor(c, 1.f));
}

TextureCache* textureCache() { return TextureCache::getInstance(); }
Texture2D* addImage(TextureCache* self, const std::string& path) { return self->addImage(path); }

bool registerDrawingClasses(JSContext* cx, JS::HandleObject cc) {
  // Each class is registered in turn, and the first failure returns false, skipping the ones after
  // it.
  if (!Class<Texture2D>(cx, cc, "Texture2D")
           .method<&Texture2D::getPixelsWide>("getPixelsWide")
           .method<&Texture2D::getPixelsHigh>("getPixelsHigh")
           .method<&Texture2D::getContentSize>("getContentSize")
           .ok())
    return false;
  // The three factories share the one script name create: with no arguments, with a file, or with
  // a file and a rect.
  if (!Class<Sprite, Node>(cx, cc, "Sprite")
           .statics<&plainSprite, &spriteFromFile, &spriteFromFileRect>("create")
           .statics<&spriteFromTexture>("createWithTexture")
           .method<&setTextureRect>("setTextureRect")
           .method<&Sprite::getTextureRect>("getTextureRect")
           .method<&setSpriteTexture>("setTexture")
           .method<&Sprite::getTexture>("getTexture")
           .method<&Sprite::setColor>("setColor")
           .method<&Sprite::setOpacity>("setOpacity")
           .method<&Sprite::setFlippedX>("setFlippedX")
           .method<&Sprite::isFlippedX>("isFlippedX")
           .method<&Sprite::setFlippedY>("setFlippedY")
           .method<&Sprite::isFlippedY>("isFlippedY")
           .ok())
    return false;
  if (!Class<Label, Node>(cx, cc, "Label")
           .statics<&ttfLabel>("createWithTTF")
           .method<&Label::setString>("setString")
           .method<&Label::getString>("getString")
           .method<&Label::setColor>("setColor")
           .method<&Label::setOpacity>("setOpacity")
           .ok())
    return false;
  if (!Class<LayerColor, Layer>(cx, cc, "LayerColor")
           .statics<&plainLayer, &colourLayer, &sizedLayer>("create")
           .ok())
    return false;
  if (!Class<DrawNode, Node>(cx, cc, "DrawNode")
           .statics<&DrawNode::create>("create")
           .method<&drawDot, &drawDotAlpha>("drawDot")
           .method<&drawSegment>("drawSegment")
           .method<&drawSolidRect, &drawSolidRectAlpha>("drawSolidRect")
           .method<&drawRect>("drawRect")
           .method<&DrawNode::clear>("clear")
           .ok())
    return false;
  if (!Class<TextureCache>(cx, cc, "TextureCache").method<&addImage>("addImage").ok()) return false;
  // cc.textureCache is a plain namespace object, not a TextureCache instance.
  JS::RootedObject object(cx, getNamespace(cx, cc, "textureCache"));
  if (!object) return false;
  // Its addImage runs addImage on the cache returned by textureCache.
  return Object(cx, object, "TextureCache").instanceMethod<&textureCache, &addImage>("addImage").ok();
}

}  // namespace

// Hands registerDrawingClasses over as a function pointer; the context and cc object come from
// whoever calls it.
void useDrawingClasses() { setDrawingClasses(&registerDrawingClasses); }

}  // namespace jsb
