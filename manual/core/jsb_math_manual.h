/*
 * Declares the natives that jsb_math_manual.cpp defines, with the JSNative signature the
 * registration table expects. Each one checks its argument count before converting anything, and
 * throws on a mismatch.
 */
#pragma once
// Point arithmetic on `cc` (cc.pAdd and the rest) and the 3D math of `cc.math`: boxes, rays,
// matrices and quaternions. Stateless; none of them uses `this`.
#include <jsapi.h>

// Point helpers. Their arguments are points, apart from the scale factor of ccpMult, and they
// return either a point or a single number.
bool js_engine2d_ccpAdd(JSContext* cx, unsigned argc, JS::Value* vp);
bool js_engine2d_ccpSub(JSContext* cx, unsigned argc, JS::Value* vp);
bool js_engine2d_ccpNeg(JSContext* cx, unsigned argc, JS::Value* vp);
bool js_engine2d_ccpMult(JSContext* cx, unsigned argc, JS::Value* vp);
bool js_engine2d_ccpMidpoint(JSContext* cx, unsigned argc, JS::Value* vp);
bool js_engine2d_ccpDot(JSContext* cx, unsigned argc, JS::Value* vp);
bool js_engine2d_ccpCross(JSContext* cx, unsigned argc, JS::Value* vp);
bool js_engine2d_ccpPerp(JSContext* cx, unsigned argc, JS::Value* vp);
bool js_engine2d_ccpRPerp(JSContext* cx, unsigned argc, JS::Value* vp);
bool js_engine2d_ccpProject(JSContext* cx, unsigned argc, JS::Value* vp);
bool js_engine2d_ccpRotate(JSContext* cx, unsigned argc, JS::Value* vp);
bool js_engine2d_ccpNormalize(JSContext* cx, unsigned argc, JS::Value* vp);
bool js_engine2d_ccpClamp(JSContext* cx, unsigned argc, JS::Value* vp);
bool js_engine2d_ccpLengthSQ(JSContext* cx, unsigned argc, JS::Value* vp);
bool js_engine2d_ccpLength(JSContext* cx, unsigned argc, JS::Value* vp);
bool js_engine2d_ccpDistance(JSContext* cx, unsigned argc, JS::Value* vp);
bool js_engine2d_ccpDistanceSQ(JSContext* cx, unsigned argc, JS::Value* vp);

// Box, ray, matrix and quaternion operations. They return booleans, corner arrays, matrices,
// vectors or quaternions in their script forms.
bool js_engine2d_ccobbGetCorners(JSContext* cx, unsigned argc, JS::Value* vp);
bool js_engine2d_ccobbIntersects(JSContext* cx, unsigned argc, JS::Value* vp);
bool js_engine2d_ccrayIntersectsObb(JSContext* cx, unsigned argc, JS::Value* vp);
bool js_engine2d_ccmat4CreateTranslation(JSContext* cx, unsigned argc, JS::Value* vp);
bool js_engine2d_ccmat4CreateRotation(JSContext* cx, unsigned argc, JS::Value* vp);
bool js_engine2d_ccmat4Multiply(JSContext* cx, unsigned argc, JS::Value* vp);
bool js_engine2d_ccmat4MultiplyVec3(JSContext* cx, unsigned argc, JS::Value* vp);
bool js_engine2d_ccquatMultiply(JSContext* cx, unsigned argc, JS::Value* vp);
