#pragma once
// Hand-written node, layer and scene natives: setters taking one object or two numbers, world
// space conversions, pause and resume that cover the script's own schedules, the additional
// transform, the grid setter, init of layers, scenes and clipping nodes, the multiplexing layer's
// creator and the sprite and batch-node queries. The core registration installs them.
#include <jsapi.h>

bool js_cocos2dx_CCNode_setPosition(JSContext* cx, unsigned argc, JS::Value* vp);
bool js_cocos2dx_CCNode_setContentSize(JSContext* cx, unsigned argc, JS::Value* vp);
bool js_cocos2dx_CCNode_setAnchorPoint(JSContext* cx, unsigned argc, JS::Value* vp);
bool js_cocos2dx_CCNode_setColor(JSContext* cx, unsigned argc, JS::Value* vp);
bool js_cocos2dx_CCNode_pause(JSContext* cx, unsigned argc, JS::Value* vp);
bool js_cocos2dx_CCNode_resume(JSContext* cx, unsigned argc, JS::Value* vp);
bool js_cocos2dx_CCNode_convertToWorldSpace(JSContext* cx, unsigned argc, JS::Value* vp);
bool js_cocos2dx_CCNode_convertToWorldSpaceAR(JSContext* cx, unsigned argc, JS::Value* vp);
bool js_cocos2dx_Node_setAdditionalTransform(JSContext* cx, unsigned argc, JS::Value* vp);
bool js_cocos2dx_NodeGrid_setGrid(JSContext* cx, unsigned argc, JS::Value* vp);
bool js_cocos2dx_CCLayer_init(JSContext* cx, unsigned argc, JS::Value* vp);
bool js_cocos2dx_CCScene_init(JSContext* cx, unsigned argc, JS::Value* vp);
bool js_cocos2dx_ClippingNode_init(JSContext* cx, unsigned argc, JS::Value* vp);
bool js_cocos2dx_CCLayerMultiplex_create(JSContext* cx, unsigned argc, JS::Value* vp);
bool js_cocos2dx_Sprite_textureLoaded(JSContext* cx, unsigned argc, JS::Value* vp);  // cc.Sprite.prototype.textureLoaded
bool js_cocos2dx_SpriteBatchNode_getDescendants(JSContext* cx, unsigned argc, JS::Value* vp);
