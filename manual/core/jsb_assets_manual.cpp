#include "manual/core/jsb_assets_manual.h"

#include "manual/ScriptHost.h"

// Placeholders until the natives are written; each raises a script error.
namespace {
bool notYet(JSContext* cx, const char* name) { return scripthost::throwError(cx, "%s : not available", name); }
}  // namespace

bool js_cocos2dx_Label_createWithTTF(JSContext* cx, unsigned, JS::Value*) { return notYet(cx, "js_cocos2dx_Label_createWithTTF"); }
bool js_cocos2dx_Label_setTTFConfig(JSContext* cx, unsigned, JS::Value*) { return notYet(cx, "js_cocos2dx_Label_setTTFConfig"); }
bool js_cocos2dx_CCGLProgram_setUniformLocationWith4f(JSContext* cx, unsigned, JS::Value*) { return notYet(cx, "js_cocos2dx_CCGLProgram_setUniformLocationWith4f"); }
bool js_cocos2dx_CCGLProgram_getProgram(JSContext* cx, unsigned, JS::Value*) { return notYet(cx, "js_cocos2dx_CCGLProgram_getProgram"); }
bool js_cocos2dx_GLProgramState_setVertexAttribPointer(JSContext* cx, unsigned, JS::Value*) { return notYet(cx, "js_cocos2dx_GLProgramState_setVertexAttribPointer"); }
bool js_cocos2dx_GLProgramState_setUniformVec4(JSContext* cx, unsigned, JS::Value*) { return notYet(cx, "js_cocos2dx_GLProgramState_setUniformVec4"); }
bool js_cocos2dx_CCTexture2D_setTexParameters(JSContext* cx, unsigned, JS::Value*) { return notYet(cx, "js_cocos2dx_CCTexture2D_setTexParameters"); }
bool js_cocos2dx_CCFileUtils_setSearchResolutionsOrder(JSContext* cx, unsigned, JS::Value*) { return notYet(cx, "js_cocos2dx_CCFileUtils_setSearchResolutionsOrder"); }
bool js_cocos2dx_CCFileUtils_setSearchPaths(JSContext* cx, unsigned, JS::Value*) { return notYet(cx, "js_cocos2dx_CCFileUtils_setSearchPaths"); }
bool js_cocos2dx_CCFileUtils_getSearchPaths(JSContext* cx, unsigned, JS::Value*) { return notYet(cx, "js_cocos2dx_CCFileUtils_getSearchPaths"); }
bool js_cocos2dx_CCFileUtils_getSearchResolutionsOrder(JSContext* cx, unsigned, JS::Value*) { return notYet(cx, "js_cocos2dx_CCFileUtils_getSearchResolutionsOrder"); }
bool js_cocos2dx_FileUtils_createDictionaryWithContentsOfFile(JSContext* cx, unsigned, JS::Value*) { return notYet(cx, "js_cocos2dx_FileUtils_createDictionaryWithContentsOfFile"); }
bool js_cocos2dx_CCFileUtils_getDataFromFile(JSContext* cx, unsigned, JS::Value*) { return notYet(cx, "js_cocos2dx_CCFileUtils_getDataFromFile"); }
bool js_cocos2dx_GLProgram_create(JSContext* cx, unsigned, JS::Value*) { return notYet(cx, "js_cocos2dx_GLProgram_create"); }
bool js_cocos2dx_GLProgram_createWithString(JSContext* cx, unsigned, JS::Value*) { return notYet(cx, "js_cocos2dx_GLProgram_createWithString"); }
bool js_cocos2dx_ccGLEnableVertexAttribs(JSContext* cx, unsigned, JS::Value*) { return notYet(cx, "js_cocos2dx_ccGLEnableVertexAttribs"); }
bool js_cocos2dx_CCTMXLayer_getTileFlagsAt(JSContext* cx, unsigned, JS::Value*) { return notYet(cx, "js_cocos2dx_CCTMXLayer_getTileFlagsAt"); }
bool js_cocos2dx_TMXLayer_getTileFlagsAt(JSContext* cx, unsigned, JS::Value*) { return notYet(cx, "js_cocos2dx_TMXLayer_getTileFlagsAt"); }
bool js_cocos2dx_CCTMXLayer_getTiles(JSContext* cx, unsigned, JS::Value*) { return notYet(cx, "js_cocos2dx_CCTMXLayer_getTiles"); }
bool js_cocos2dx_CCDrawNode_drawPolygon(JSContext* cx, unsigned, JS::Value*) { return notYet(cx, "js_cocos2dx_CCDrawNode_drawPolygon"); }
bool js_cocos2dx_RenderTexture_saveToFile(JSContext* cx, unsigned, JS::Value*) { return notYet(cx, "js_cocos2dx_RenderTexture_saveToFile"); }
bool js_cocos2dx_Camera_unproject(JSContext* cx, unsigned, JS::Value*) { return notYet(cx, "js_cocos2dx_Camera_unproject"); }
bool js_cocos2dx_Camera_isVisibleInFrustum(JSContext* cx, unsigned, JS::Value*) { return notYet(cx, "js_cocos2dx_Camera_isVisibleInFrustum"); }
