#pragma once
// Hand-written natives for file utilities, shaders, textures and labels, and for render textures,
// cameras, draw nodes and tile layers. The core registration installs them on the bound classes.
#include <string>
#include <vector>

#include <jsapi.h>

#include "engine/renderer/Label.h"

// The strings of a script array in index order; elements that are not strings are skipped.
// False (with the binding error line) when the value is not an array.
[[nodiscard]] bool jsval_to_string_vector(JSContext* cx, JS::HandleValue v, std::vector<std::string>* ret);
// A TTF configuration from {fontFilePath, fontSize, outlineSize, glyphs, customGlyphs,
// distanceFieldEnable}. The custom glyph text lands in *customGlyphs, which must outlive the use
// of the configuration (ret->customGlyphs points into it).
[[nodiscard]] bool jsval_to_TTFConfig(JSContext* cx, JS::HandleValue v, engine2d::TTFConfig* ret,
                                      std::string* customGlyphs);

// File utilities, shaders, textures, labels.
bool js_engine2d_Label_createWithTTF(JSContext* cx, unsigned argc, JS::Value* vp);
bool js_engine2d_Label_setTTFConfig(JSContext* cx, unsigned argc, JS::Value* vp);
bool js_engine2d_CCGLProgram_setUniformLocationWith4f(JSContext* cx, unsigned argc, JS::Value* vp);
bool js_engine2d_CCGLProgram_getProgram(JSContext* cx, unsigned argc, JS::Value* vp);
bool js_engine2d_GLProgramState_setVertexAttribPointer(JSContext* cx, unsigned argc, JS::Value* vp);
bool js_engine2d_GLProgramState_setUniformVec4(JSContext* cx, unsigned argc, JS::Value* vp);
bool js_engine2d_CCTexture2D_setTexParameters(JSContext* cx, unsigned argc, JS::Value* vp);
bool js_engine2d_CCFileUtils_setSearchResolutionsOrder(JSContext* cx, unsigned argc, JS::Value* vp);
bool js_engine2d_CCFileUtils_setSearchPaths(JSContext* cx, unsigned argc, JS::Value* vp);
bool js_engine2d_CCFileUtils_getSearchPaths(JSContext* cx, unsigned argc, JS::Value* vp);
bool js_engine2d_CCFileUtils_getSearchResolutionsOrder(JSContext* cx, unsigned argc, JS::Value* vp);
bool js_engine2d_FileUtils_createDictionaryWithContentsOfFile(JSContext* cx, unsigned argc, JS::Value* vp);
bool js_engine2d_CCFileUtils_getDataFromFile(JSContext* cx, unsigned argc, JS::Value* vp);
bool js_engine2d_GLProgram_create(JSContext* cx, unsigned argc, JS::Value* vp);            // cc.GLProgram.create
bool js_engine2d_GLProgram_createWithString(JSContext* cx, unsigned argc, JS::Value* vp);  // cc.GLProgram.createWithString
bool js_engine2d_ccGLEnableVertexAttribs(JSContext* cx, unsigned argc, JS::Value* vp);

// Render textures, cameras, draw nodes, tile layers.
bool js_engine2d_CCTMXLayer_getTileFlagsAt(JSContext* cx, unsigned argc, JS::Value* vp);  // replaced on registration
bool js_engine2d_TMXLayer_getTileFlagsAt(JSContext* cx, unsigned argc, JS::Value* vp);    // cc.TMXLayer.prototype.getTileFlagsAt
bool js_engine2d_CCTMXLayer_getTiles(JSContext* cx, unsigned argc, JS::Value* vp);
bool js_engine2d_CCDrawNode_drawPolygon(JSContext* cx, unsigned argc, JS::Value* vp);
bool js_engine2d_RenderTexture_saveToFile(JSContext* cx, unsigned argc, JS::Value* vp);
bool js_engine2d_Camera_unproject(JSContext* cx, unsigned argc, JS::Value* vp);
bool js_engine2d_Camera_isVisibleInFrustum(JSContext* cx, unsigned argc, JS::Value* vp);
