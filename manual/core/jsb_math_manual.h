#pragma once
// Point arithmetic on `cc` (cc.pAdd and the rest) and the 3D math of `cc.math`: boxes, rays,
// matrices and quaternions. Stateless; none of them uses `this`.
#include <jsapi.h>

bool js_cocos2dx_ccpAdd(JSContext* cx, unsigned argc, JS::Value* vp);
bool js_cocos2dx_ccpSub(JSContext* cx, unsigned argc, JS::Value* vp);
bool js_cocos2dx_ccpNeg(JSContext* cx, unsigned argc, JS::Value* vp);
bool js_cocos2dx_ccpMult(JSContext* cx, unsigned argc, JS::Value* vp);
bool js_cocos2dx_ccpMidpoint(JSContext* cx, unsigned argc, JS::Value* vp);
bool js_cocos2dx_ccpDot(JSContext* cx, unsigned argc, JS::Value* vp);
bool js_cocos2dx_ccpCross(JSContext* cx, unsigned argc, JS::Value* vp);
bool js_cocos2dx_ccpPerp(JSContext* cx, unsigned argc, JS::Value* vp);
bool js_cocos2dx_ccpRPerp(JSContext* cx, unsigned argc, JS::Value* vp);
bool js_cocos2dx_ccpProject(JSContext* cx, unsigned argc, JS::Value* vp);
bool js_cocos2dx_ccpRotate(JSContext* cx, unsigned argc, JS::Value* vp);
bool js_cocos2dx_ccpNormalize(JSContext* cx, unsigned argc, JS::Value* vp);
bool js_cocos2dx_ccpClamp(JSContext* cx, unsigned argc, JS::Value* vp);
bool js_cocos2dx_ccpLengthSQ(JSContext* cx, unsigned argc, JS::Value* vp);
bool js_cocos2dx_ccpLength(JSContext* cx, unsigned argc, JS::Value* vp);
bool js_cocos2dx_ccpDistance(JSContext* cx, unsigned argc, JS::Value* vp);
bool js_cocos2dx_ccpDistanceSQ(JSContext* cx, unsigned argc, JS::Value* vp);

bool js_cocos2dx_ccobbGetCorners(JSContext* cx, unsigned argc, JS::Value* vp);
bool js_cocos2dx_ccobbIntersects(JSContext* cx, unsigned argc, JS::Value* vp);
bool js_cocos2dx_ccrayIntersectsObb(JSContext* cx, unsigned argc, JS::Value* vp);
bool js_cocos2dx_ccmat4CreateTranslation(JSContext* cx, unsigned argc, JS::Value* vp);
bool js_cocos2dx_ccmat4CreateRotation(JSContext* cx, unsigned argc, JS::Value* vp);
bool js_cocos2dx_ccmat4Multiply(JSContext* cx, unsigned argc, JS::Value* vp);
bool js_cocos2dx_ccmat4MultiplyVec3(JSContext* cx, unsigned argc, JS::Value* vp);
bool js_cocos2dx_ccquatMultiply(JSContext* cx, unsigned argc, JS::Value* vp);
