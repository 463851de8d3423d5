#pragma once
// Hand-written node, layer and scene natives: setters taking one object or two numbers, world
// space conversions, pause and resume that cover the script's own schedules, the additional
// transform, the grid setter, init of layers, scenes and clipping nodes, the multiplexing layer's
// creator and the sprite and batch-node queries. The core registration installs them.
#include <jsapi.h>

bool js_engine2d_CCNode_setPosition(JSContext* cx, unsigned argc, JS::Value* vp);
bool js_engine2d_CCNode_setContentSize(JSContext* cx, unsigned argc, JS::Value* vp);
bool js_engine2d_CCNode_setAnchorPoint(JSContext* cx, unsigned argc, JS::Value* vp);
bool js_engine2d_CCNode_setColor(JSContext* cx, unsigned argc, JS::Value* vp);
bool js_engine2d_CCNode_pause(JSContext* cx, unsigned argc, JS::Value* vp);
bool js_engine2d_CCNode_resume(JSContext* cx, unsigned argc, JS::Value* vp);
bool js_engine2d_CCNode_convertToWorldSpace(JSContext* cx, unsigned argc, JS::Value* vp);
bool js_engine2d_CCNode_convertToWorldSpaceAR(JSContext* cx, unsigned argc, JS::Value* vp);
bool js_engine2d_Node_setAdditionalTransform(JSContext* cx, unsigned argc, JS::Value* vp);
bool js_engine2d_NodeGrid_setGrid(JSContext* cx, unsigned argc, JS::Value* vp);
bool js_engine2d_CCLayer_init(JSContext* cx, unsigned argc, JS::Value* vp);
bool js_engine2d_CCScene_init(JSContext* cx, unsigned argc, JS::Value* vp);
bool js_engine2d_ClippingNode_init(JSContext* cx, unsigned argc, JS::Value* vp);
bool js_engine2d_CCLayerMultiplex_create(JSContext* cx, unsigned argc, JS::Value* vp);
bool js_engine2d_Sprite_textureLoaded(JSContext* cx, unsigned argc, JS::Value* vp);  // cc.Sprite.prototype.textureLoaded
bool js_engine2d_SpriteBatchNode_getDescendants(JSContext* cx, unsigned argc, JS::Value* vp);
