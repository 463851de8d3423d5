// The `cc` drawing classes: sprites, TTF labels, colour layers, draw nodes and textures, shader
// programs and their states, cameras, render textures, tile layers, and the file utilities.
// Colours come from scripts as {r, g, b} in 0..255; shapes take an opacity in 0..1 beside it.
// The hand-written core natives (shader uniforms, TTF configurations, saving render textures,
// tile flags and the like) are added to these classes by the core registration.
#include "bindings/jsb_engine2d_renderer.h"

#include <cstdint>
#include <vector>

#include <js/Conversions.h>             // JS::ToUint32
#include <js/PropertyAndElement.h>      // JS_GetElement
#include <js/experimental/TypedData.h>  // JS_GetObjectAsUint32Array

#include "bindings/jsb_binder.h"
#include "bindings/jsb_engine2d_classes.h"
#include "engine/FileUtils.h"
#include "engine/renderer/Camera.h"
#include "engine/renderer/DrawNode.h"
#include "engine/renderer/GLProgram.h"
#include "engine/renderer/GLProgramState.h"
#include "engine/renderer/Label.h"
#include "engine/renderer/RenderTexture.h"
#include "engine/renderer/Sprite.h"
#include "engine/renderer/SpriteFrame.h"
#include "engine/renderer/TMXLayer.h"
#include "engine/renderer/Texture2D.h"
#include "engine/renderer/TextureCache.h"
#include "manual/js_value_conversions.h"

namespace jsb {

namespace {

using namespace engine2d;

// Scales each 0..255 channel to 0..1 and passes alpha through unchanged, so alpha must already be
// in 0..1. For example, {r:255, g:51, b:0} with 0.5 gives (1, 0.2, 0, 0.5).
Color4F shapeColor(const Color3B& c, float alpha) {
  return Color4F(c.r / 255.f, c.g / 255.f, c.b / 255.f, alpha);
}

Sprite* plainSprite() { return Sprite::create(); }
// A frame of the sprite-frame cache, by name.
Sprite* spriteFromFrameName(const std::string& name) {
  SpriteFrame* frame = SpriteFrameCache::getInstance()->getSpriteFrameByName(name);
  // A missing frame is not an error: the reason is left with noteWhyNothing, and null is returned
  // rather than thrown.
  if (!frame) {
    noteWhyNothing("no sprite frame named \"" + printableText(name) + "\" in the sprite-frame cache");
    return nullptr;
  }
  return Sprite::createWithSpriteFrame(frame);
}
// An image file, or "#NAME" for the sprite frame of that name, as game code writes it.
Sprite* spriteFromFile(const FileName& name) {
  const std::string& file = name.path;
  // The empty check comes first, so file[0] is never read on an empty path. "#hero" looks up the
  // frame "hero", while "hero.png" or an empty path go to Sprite::create unchanged.
  if (!file.empty() && file[0] == '#') return spriteFromFrameName(file.substr(1));
  return Sprite::create(file);
}
Sprite* spriteFromFileRect(const FileName& file, const Rect& rect) { return Sprite::create(file.path, rect); }
Sprite* spriteFromFrame(SpriteFrame* frame) { return Sprite::createWithSpriteFrame(frame); }
Sprite* spriteFromTexture(Texture2D* texture) { return Sprite::createWithTexture(texture); }
void setTextureRect(Sprite* self, const Rect& rect) { self->setTextureRect(rect); }
// A sprite made without an image (new cc.Sprite()) has no frame yet: a texture set on it shows
// whole, as a sprite made from that texture would, not at the size 0x0 it had.
void showTexture(Sprite* self, Texture2D* texture) {
  // This is read before setTexture, from the rect the sprite already had. Only a frame that is
  // empty in both directions counts, so a sprite with a 0x10 rect keeps that rect.
  const Size frame = self->getTextureRect().size;
  const bool noFrame = frame.width <= 0 && frame.height <= 0;
  self->setTexture(texture);
  // A null texture leaves the rect alone. A 128x64 texture set on a frameless sprite gets the rect
  // (0, 0, 128, 64), while a sprite that already had a frame keeps it.
  if (noFrame && texture) {
    const Size whole = texture->getContentSize();
    self->setTextureRect(Rect(0, 0, whole.width, whole.height));
  }
}
// Both setTexture forms, the texture object and the file name, end in showTexture, so they size a
// frameless sprite the same way.
void setSpriteTexture(Sprite* self, Texture2D* texture) { showTexture(self, texture); }
// The image of a file through the texture cache; one that does not load throws with its
// failure line, and the sprite keeps the texture it had.
void setSpriteTextureFile(Sprite* self, const FileName& name) {
  // The failure line left by any earlier load is drained first, so the line taken after addImage
  // can only come from this load.
  const std::string& file = name.path;
  (void)takeLastAssetFailure();
  Texture2D* texture = TextureCache::getInstance()->addImage(file);
  if (!texture) {
    std::string why = takeLastAssetFailure();
    // If the cache fails without recording a reason, a generic one is used. The thrown message
    // names the file, for example setTexture("a.png"): the image did not load.
    if (why.empty()) why = "the image did not load";
    throw ScriptError{"setTexture(\"" + printableText(file) + "\"): " + why};
  }
  showTexture(self, texture);
}

// The arguments come in the order scripts pass them to createWithTTF: text, font, size.
Label* ttfLabel(const std::string& text, const std::string& font, float size) {
  return Label::createWithTTF(text, font, size);
}

LayerColor* plainLayer() { return LayerColor::create(); }
// Both coloured forms fix alpha at 255, so {10, 20, 30} becomes (10, 20, 30, 255). plainLayer
// leaves colour and size to the engine's create.
LayerColor* colourLayer(const Color3B& c) { return LayerColor::create(Color4B(c.r, c.g, c.b, 255)); }
LayerColor* sizedLayer(const Color3B& c, float w, float h) {
  return LayerColor::create(Color4B(c.r, c.g, c.b, 255), w, h);
}

// Each shape wrapper turns the script's {r, g, b} into a Color4F. Forms without an alpha draw
// fully opaque, with alpha 1.
void drawDot(DrawNode* self, const Vec2& pos, float radius, const Color3B& c) {
  self->drawDot(pos, radius, shapeColor(c, 1.f));
}
// Paired with drawDot under one name, this gives drawDot an optional fourth argument: an opacity
// in 0..1.
void drawDotAlpha(DrawNode* self, const Vec2& pos, float radius, const Color3B& c, float alpha) {
  self->drawDot(pos, radius, shapeColor(c, alpha));
}
void drawSegment(DrawNode* self, const Vec2& from, const Vec2& to, float radius, const Color3B& c) {
  self->drawSegment(from, to, radius, shapeColor(c, 1.f));
}
void drawSolidRect(DrawNode* self, const Vec2& origin, const Vec2& dest, const Color3B& c) {
  self->drawSolidRect(origin, dest, shapeColor(c, 1.f));
}
// Paired with drawSolidRect in the same way as drawDotAlpha. drawSegment and drawRect have no
// opacity form.
void drawSolidRectAlpha(DrawNode* self, const Vec2& origin, const Vec2& dest, const Color3B& c, float alpha) {
  self->drawSolidRect(origin, dest, shapeColor(c, alpha));
}
void drawRect(DrawNode* self, const Vec2& origin, const Vec2& dest, const Color3B& c) {
  self->drawRect(origin, dest, shapeColor(c, 1.f));
}

// cc.Camera.prototype.setPosition3D / lookAt(target[, up]): vectors {x, y, z}.
bool cameraSetPosition3D(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  Camera* self = detail::thisOf<Camera>(args);
  // The checks run in order: first a this that is not a Camera, then an argument count other than
  // one, then a value that jsval_to_vector3 cannot read as {x, y, z}.
  if (!self) return detail::thisError(cx, args);
  if (argc != 1) return detail::countError(cx, args, 1);
  Vec3 position;
  if (!jsval_to_vector3(cx, args[0], &position)) return detail::argumentsError(cx, args);
  self->setPosition3D(position);
  args.rval().setUndefined();
  return true;
}
bool cameraLookAt(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  Camera* self = detail::thisOf<Camera>(args);
  if (!self) return detail::thisError(cx, args);
  // lookAt accepts one or two arguments. Without the second, up stays (0, 1, 0), the +Y axis.
  if (argc != 1 && argc != 2) return detail::countError(cx, args, 1);
  Vec3 target, up(0.f, 1.f, 0.f);
  // The && keeps the up conversion from running when only a target was passed, so args[1] is read
  // only when it exists.
  if (!jsval_to_vector3(cx, args[0], &target) || (argc == 2 && !jsval_to_vector3(cx, args[1], &up)))
    return detail::argumentsError(cx, args);
  self->lookAt(target, up);
  args.rval().setUndefined();
  return true;
}

// cc.TMXLayer.create(size {width, height}, tiles): tiles is an array of numbers or a
// Uint32Array, row by row from the top row.
bool tmxLayerCreate(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  // Both arguments are required. The first must read as {width, height}, and the second must be an
  // object, before either tile path is tried.
  if (argc != 2) return detail::countError(cx, args, 2);
  Size size;
  if (!jsval_to_ccsize(cx, args[0], &size) || !args[1].isObject()) return detail::argumentsError(cx, args);
  std::vector<uint32_t> tiles;
  JS::RootedObject source(cx, &args[1].toObject());
  std::size_t length = 0;
  bool shared = false;
  uint32_t* data = nullptr;
  // A Uint32Array is tried first, and its elements are copied into the vector, so the layer gets
  // its own copy rather than the script's buffer.
  if (JS_GetObjectAsUint32Array(source, &length, &shared, &data)) {
    tiles.assign(data, data + length);
  } else {
    // Tile numbers carry their flags in the top bits: taken modulo 2^32, as `>>> 0` gives them.
    bool isArray = false;
    uint32_t count = 0;
    // Only true arrays pass this test. Any other object, including other typed arrays such as
    // Int32Array, is rejected, as is an array longer than kMaxArrayLength, before any element is
    // read.
    if (!JS::IsArrayObject(cx, source, &isArray) || !isArray || !JS::GetArrayLength(cx, source, &count) ||
        count > scripthost::kMaxArrayLength)
      return detail::argumentsError(cx, args);
    JS::RootedValue element(cx);
    for (uint32_t i = 0; i < count; ++i) {
      uint32_t tile = 0;
      // ToUint32 truncates and wraps each element, so -1 becomes 4294967295 and 3.9 becomes 3. An
      // element that fails to convert, such as one whose valueOf throws, aborts with an arguments
      // error.
      if (!JS_GetElement(cx, source, i, &element) || !JS::ToUint32(cx, element, &tile))
        return detail::argumentsError(cx, args);
      tiles.push_back(tile);
    }
  }
  TMXLayer* layer = TMXLayer::create(size, tiles);
  // A layer the engine declines to make comes back as null, not as an error.
  args.rval().set(layer ? jsb_jsval_for_native<TMXLayer>(cx, layer) : JS::NullValue());
  return true;
}

GLProgramState* programState(GLProgram* program) { return GLProgramState::create(program); }
RenderTexture* renderTexture(int w, int h) { return RenderTexture::create(w, h); }
void clearRenderTexture(RenderTexture* self, float r, float g, float b, float a) { self->clear(r, g, b, a); }

// The file utilities are one process-wide object, not a reference-counted engine object: their
// script object is recorded like any other native and never owns it.
FileUtils* fileUtils() { return FileUtils::getInstance(); }
bool fileUtilsGetInstance(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  if (argc != 0) return detail::countError(cx, args, 0);
  args.rval().set(jsb_jsval_for_native<FileUtils>(cx, FileUtils::getInstance()));
  return true;
}
bool registerFileUtils(JSContext* cx, JS::HandleObject cc) {
  ClassSpec spec;
  spec.name = "FileUtils";
  // Registered with no parent class and a spec that holds only the name. The type is keyed by the
  // typeid name of FileUtils.
  JSTypeClass* type = registerClass(cx, cc, typeid(FileUtils).name(), nullptr, spec);
  if (!type) return false;
  JS::RootedObject proto(cx, type->proto);
  JS::RootedValue ctor(cx);
  // The static getInstance goes on the constructor, which is reached through the prototype's
  // constructor property. If that property is missing or not an object, registration answers
  // false.
  if (!JS_GetProperty(cx, proto, "constructor", &ctor) || !ctor.isObject()) return false;
  JS::RootedObject ctorObj(cx, &ctor.toObject());
  // Each instance method is paired with fileUtils, which supplies the FileUtils object the engine
  // method runs on.
  return Object(cx, ctorObj, "FileUtils").native("getInstance", &fileUtilsGetInstance, 0).ok() &&
         Object(cx, proto, "FileUtils")
             .instanceMethod<&fileUtils, &FileUtils::fullPathForFilename>("fullPathForFilename")
             .instanceMethod<&fileUtils, &FileUtils::isFileExist>("isFileExist")
             .instanceMethod<&fileUtils, &FileUtils::getStringFromFile>("getStringFromFile")
             .instanceMethod<&fileUtils, &FileUtils::getWritablePath>("getWritablePath")
             .ok();
}

TextureCache* textureCache() { return TextureCache::getInstance(); }
// Used twice: as cc.TextureCache's method, with the script object's cache as self, and on
// cc.textureCache, with textureCache() supplying the cache.
Texture2D* addImage(TextureCache* self, const std::string& path) { return self->addImage(path); }

// The classes are registered one by one, and the first failure answers false, leaving the classes
// after it unregistered. Texture2D comes before Sprite, whose setTexture and getTexture use it.
bool registerDrawingClasses(JSContext* cx, JS::HandleObject cc) {
  if (!Class<Texture2D>(cx, cc, "Texture2D")
           .method<&Texture2D::getPixelsWide>("getPixelsWide")
           .method<&Texture2D::getPixelsHigh>("getPixelsHigh")
           .method<&Texture2D::getContentSize>("getContentSize")
           .ok())
    return false;
  // create takes nothing, a file or "#frame" name, a SpriteFrame, or a file and a rect. setTexture
  // takes a Texture2D or a file name.
  if (!Class<Sprite, Node>(cx, cc, "Sprite")
           .statics<&plainSprite, &spriteFromFile, &spriteFromFrame, &spriteFromFileRect>("create")
           .statics<&spriteFromTexture>("createWithTexture")
           .method<&setTextureRect>("setTextureRect")
           .method<&Sprite::getTextureRect>("getTextureRect")
           .method<&setSpriteTexture, &setSpriteTextureFile>("setTexture")
           .method<&Sprite::getTexture>("getTexture")
           .method<&Sprite::setColor>("setColor")
           .method<&Sprite::setOpacity>("setOpacity")
           .method<&Sprite::setFlippedX>("setFlippedX")
           .method<&Sprite::isFlippedX>("isFlippedX")
           .method<&Sprite::setFlippedY>("setFlippedY")
           .method<&Sprite::isFlippedY>("isFlippedY")
           .ok())
    return false;
  // Unlike the other classes, this one is kept in a variable, so its constructor can be reached
  // after the method chain to add createWithTTF.
  Class<Label, Node> label(cx, cc, "Label");
  if (!label.method<&Label::setString>("setString")
           .method<&Label::getString>("getString")
           .method<&Label::setColor>("setColor")
           .method<&Label::setOpacity>("setOpacity")
           .ok())
    return false;
  {
    // Configurable: the core registration puts the hand-written createWithTTF (a configuration
    // object or, as here, a text and a font first) in its place.
    JS::RootedObject ctor(cx, label.constructor());
    // Defined read-only but not permanent, which leaves the property configurable. The arity of 3
    // matches text, font and size.
    if (!detail::defineFunction(cx, ctor, "createWithTTF", scripthost::checked<&detail::staticNative<&ttfLabel>>, 3,
                                JSPROP_READONLY,
                                detail::nativeInfo(__FILE__, __LINE__, "js_engine2d_Label_createWithTTF")))
      return false;
  }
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
  if (!Class<GLProgram>(cx, cc, "GLProgram")
           .method<&GLProgram::getUniformLocation>("getUniformLocation")
           .method<&GLProgram::getAttribLocation>("getAttribLocation")
           .method<&GLProgram::use>("use")
           .ok())
    return false;
  if (!Class<GLProgramState>(cx, cc, "GLProgramState")
           .statics<&programState>("create")
           .statics<&GLProgramState::getOrCreateWithGLProgramName>("getOrCreateWithGLProgramName")
           .method<&GLProgramState::getGLProgram>("getGLProgram")
           .ok())
    return false;
  // setPosition3D and lookAt are hand-written natives because their arguments are {x, y, z}
  // vectors read by jsval_to_vector3.
  if (!Class<Camera, Node>(cx, cc, "Camera")
           .statics<&Camera::createPerspective>("createPerspective")
           .statics<&Camera::createOrthographic>("createOrthographic")
           .statics<overload<Camera*()>(&Camera::create)>("create")
           .native("setPosition3D", &cameraSetPosition3D, 1)
           .native("lookAt", &cameraLookAt, 1)
           .method<&Camera::getNearPlane>("getNearPlane")
           .method<&Camera::getFarPlane>("getFarPlane")
           .ok())
    return false;
  // begin is pinned to the engine's no-argument overload. clear forwards four floats as red,
  // green, blue and alpha.
  if (!Class<RenderTexture, Node>(cx, cc, "RenderTexture")
           .statics<&renderTexture>("create")
           .method<overload<void()>(&RenderTexture::begin)>("begin")
           .method<&RenderTexture::end>("end")
           .method<&clearRenderTexture>("clear")
           .method<&RenderTexture::getSprite>("getSprite")
           .ok())
    return false;
  // create is a static native rather than a bound static because its tiles argument may be either
  // an array or a Uint32Array.
  if (!Class<TMXLayer, Node>(cx, cc, "TMXLayer")
           .staticNative("create", &tmxLayerCreate, 2)
           .method<&TMXLayer::getLayerSize>("getLayerSize")
           .ok())
    return false;
  if (!registerFileUtils(cx, cc)) return false;
  if (!Class<TextureCache>(cx, cc, "TextureCache").method<&addImage>("addImage").ok()) return false;
  // After the class is registered, cc.textureCache is fetched as a namespace object. If that
  // fails, registration answers false.
  JS::RootedObject object(cx, getNamespace(cx, cc, "textureCache"));
  if (!object) return false;
  // addImage on cc.textureCache gets its cache from textureCache(), so scripts call it without an
  // instance.
  return Object(cx, object, "TextureCache").instanceMethod<&textureCache, &addImage>("addImage").ok();
}

}  // namespace

void useDrawingClasses() { setDrawingClasses(&registerDrawingClasses); }

}  // namespace jsb
