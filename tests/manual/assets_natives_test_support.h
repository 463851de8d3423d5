/*
 * Checks a table of native bindings against the script objects that registration built. Each row
 * names a bound class by its C++ type, or none for the global cc object, and says whether the
 * function sits on the class prototype or on its constructor. For each row the helper reads the
 * own property and checks that it wraps the expected native. It also checks that its enumerable,
 * configurable and writable flags match the row's attribute bits and that its length equals the
 * row's argument count. Registration must already have run on the given context and global.
 */
#pragma once
// Checks that the core registration put the hand-written file, shader, texture, label,
// render-texture, camera, draw-node and tile natives on the bound drawing classes, with their
// arities and attributes.
#include <typeinfo>

#include <gtest/gtest.h>
#include <jsapi.h>
#include <js/PropertyAndElement.h>

#include "engine/FileUtils.h"
#include "engine/renderer/Camera.h"
#include "engine/renderer/DrawNode.h"
#include "engine/renderer/GLProgram.h"
#include "engine/renderer/GLProgramState.h"
#include "engine/renderer/Label.h"
#include "engine/renderer/RenderTexture.h"
#include "engine/renderer/TMXLayer.h"
#include "engine/renderer/Texture2D.h"
#include "manual/core/jsb_assets_manual.h"
#include "manual/js_proxies.h"

namespace assetstest {

// Prototype functions: enumerable and permanent; statics: read-only and permanent; four file
// utilities functions: permanent only.
constexpr unsigned kProto = JSPROP_ENUMERATE | JSPROP_PERMANENT;
constexpr unsigned kStatic = JSPROP_READONLY | JSPROP_PERMANENT;
constexpr unsigned kPermanent = JSPROP_PERMANENT;

// Where to look for a native and what it must look like: nargs is compared with the function's
// length, and attrs with its property flags.
struct Row {
  const std::type_info* type;  // null: the `cc` object itself
  // false means the property sits on the constructor, reached through the prototype's constructor
  // property.
  bool onPrototype;
  const char* name;
  JSNative native;
  unsigned nargs;
  unsigned attrs;
};

inline void expectAssetNativesRegistered(JSContext* cx, JS::HandleObject global) {
  using namespace engine2d;
  const Row rows[] = {
      {&typeid(Label), false, "createWithTTF", js_engine2d_Label_createWithTTF, 4, kStatic},
      {&typeid(Label), true, "setTTFConfig", js_engine2d_Label_setTTFConfig, 1, kProto},
      {&typeid(GLProgram), true, "setUniformLocationF32", js_engine2d_CCGLProgram_setUniformLocationWith4f, 1, kProto},
      {&typeid(GLProgram), true, "getProgram", js_engine2d_CCGLProgram_getProgram, 1, kProto},
      {&typeid(GLProgramState), true, "setVertexAttribPointer", js_engine2d_GLProgramState_setVertexAttribPointer, 6,
       kProto},
      {&typeid(GLProgramState), true, "setUniformVec4", js_engine2d_GLProgramState_setUniformVec4, 2, kProto},
      {&typeid(DrawNode), true, "drawPoly", js_engine2d_CCDrawNode_drawPolygon, 4, kProto},
      {&typeid(Texture2D), true, "setTexParameters", js_engine2d_CCTexture2D_setTexParameters, 4, kProto},
      {&typeid(FileUtils), true, "setSearchResolutionsOrder", js_engine2d_CCFileUtils_setSearchResolutionsOrder, 1,
       kPermanent},
      {&typeid(FileUtils), true, "setSearchPaths", js_engine2d_CCFileUtils_setSearchPaths, 1, kPermanent},
      {&typeid(FileUtils), true, "getSearchPaths", js_engine2d_CCFileUtils_getSearchPaths, 0, kPermanent},
      {&typeid(FileUtils), true, "getSearchResolutionsOrder", js_engine2d_CCFileUtils_getSearchResolutionsOrder, 0,
       kPermanent},
      {&typeid(FileUtils), true, "createDictionaryWithContentsOfFile",
       js_engine2d_FileUtils_createDictionaryWithContentsOfFile, 1, kProto},
      {&typeid(FileUtils), true, "getDataFromFile", js_engine2d_CCFileUtils_getDataFromFile, 1, kProto},
      {&typeid(TMXLayer), true, "getTileFlagsAt", js_engine2d_TMXLayer_getTileFlagsAt, 2, kProto},
      {&typeid(TMXLayer), true, "getTiles", js_engine2d_CCTMXLayer_getTiles, 0, kProto},
      {&typeid(RenderTexture), true, "saveToFile", js_engine2d_RenderTexture_saveToFile, 4, kProto},
      {&typeid(GLProgram), false, "create", js_engine2d_GLProgram_create, 1, kStatic},
      {&typeid(GLProgram), false, "createWithString", js_engine2d_GLProgram_createWithString, 1, kStatic},
      {&typeid(Camera), true, "unproject", js_engine2d_Camera_unproject, 1, kProto},
      {&typeid(Camera), true, "isVisibleInFrustum", js_engine2d_Camera_isVisibleInFrustum, 1, kProto},
      {nullptr, false, "glEnableVertexAttribs", js_engine2d_ccGLEnableVertexAttribs, 1, kStatic},
  };
  JS::RootedValue ccValue(cx);
  // ASSERT returns from this helper when cc is missing or not an object, so then no row is
  // checked.
  ASSERT_TRUE(JS_GetProperty(cx, global, "cc", &ccValue) && ccValue.isObject());
  JS::RootedObject owner(cx);
  for (const Row& row : rows) {
    if (!row.type) {
      owner = &ccValue.toObject();
    } else {
      // Classes are looked up by typeid name, an implementation-defined string that must be the
      // key the class was registered under.
      JSTypeClass* type = jsb_find_type_class(row.type->name());
      ASSERT_TRUE(type && type->proto) << row.name;
      owner = type->proto;
      if (!row.onPrototype) {
        JS::RootedValue ctor(cx);
        ASSERT_TRUE(JS_GetProperty(cx, owner, "constructor", &ctor) && ctor.isObject()) << row.name;
        owner = &ctor.toObject();
      }
    }
    JS::Rooted<mozilla::Maybe<JS::PropertyDescriptor>> desc(cx);
    // Only own properties count, so a function found only on a base prototype fails here.
    ASSERT_TRUE(JS_GetOwnPropertyDescriptor(cx, owner, row.name, &desc) && desc.isSome()) << row.name;
    ASSERT_TRUE(desc->value().isObject()) << row.name;
    EXPECT_TRUE(scripthost::isNativeFunction(&desc->value().toObject(), row.native)) << row.name;
    // The flags map one to one: enumerable to JSPROP_ENUMERATE, non-configurable to
    // JSPROP_PERMANENT and non-writable to JSPROP_READONLY. A kPermanent row thus demands a
    // writable, non-enumerable, non-configurable property.
    EXPECT_EQ(desc->enumerable(), (row.attrs & JSPROP_ENUMERATE) != 0) << row.name;
    EXPECT_EQ(!desc->configurable(), (row.attrs & JSPROP_PERMANENT) != 0) << row.name;
    EXPECT_EQ(!desc->writable(), (row.attrs & JSPROP_READONLY) != 0) << row.name;
    JS::RootedValue length(cx);
    JS::RootedObject fn(cx, &desc->value().toObject());
    ASSERT_TRUE(JS_GetProperty(cx, fn, "length", &length));
    // length is compared as an Int32 value with nargs; for example, setVertexAttribPointer must
    // report 6.
    EXPECT_EQ(length, JS::Int32Value(static_cast<int32_t>(row.nargs))) << row.name;
  }
}

}  // namespace assetstest
