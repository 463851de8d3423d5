/*
 * Declares the hand-written action natives as JSNative functions (context, argument count, value
 * vector). The core registration table installs each one as a constructor function or a prototype
 * method under cc; for example, js_BezierBy_create becomes cc.BezierBy.create with a declared
 * length of 2.
 */
#pragma once
// Hand-written action natives and cc.CallFunc, installed on the bound action classes by the core
// registration (jsb_register_core_manual).
#include <jsapi.h>

bool js_BezierBy_create(JSContext* cx, unsigned argc, JS::Value* vp);
bool js_BezierBy_initWithDuration(JSContext* cx, unsigned argc, JS::Value* vp);
bool js_BezierTo_create(JSContext* cx, unsigned argc, JS::Value* vp);
bool js_BezierTo_initWithDuration(JSContext* cx, unsigned argc, JS::Value* vp);
bool js_CardinalSplineBy_create(JSContext* cx, unsigned argc, JS::Value* vp);
bool js_CardinalSplineTo_create(JSContext* cx, unsigned argc, JS::Value* vp);
// Installed as cc.CardinalSplineTo.prototype.initWithDuration with a declared length of 3.
bool js_engine2d_CardinalSplineTo_initWithDuration(JSContext* cx, unsigned argc, JS::Value* vp);
bool js_CatmullRomBy_create(JSContext* cx, unsigned argc, JS::Value* vp);
bool js_CatmullRomBy_initWithDuration(JSContext* cx, unsigned argc, JS::Value* vp);
bool js_CatmullRomTo_create(JSContext* cx, unsigned argc, JS::Value* vp);
bool js_CatmullRomTo_initWithDuration(JSContext* cx, unsigned argc, JS::Value* vp);
bool js_engine2d_ActionInterval_repeat(JSContext* cx, unsigned argc, JS::Value* vp);
bool js_engine2d_ActionInterval_repeatForever(JSContext* cx, unsigned argc, JS::Value* vp);
// Installed under the underscored name _speed on cc.ActionInterval.prototype.
bool js_engine2d_ActionInterval_speed(JSContext* cx, unsigned argc, JS::Value* vp);
bool js_engine2d_ActionInterval_easing(JSContext* cx, unsigned argc, JS::Value* vp);
// Installed as cc.Sequence.create with a declared length of 0, and Spawn's create is installed
// beside it the same way.
bool js_engine2d_CCSequence_create(JSContext* cx, unsigned argc, JS::Value* vp);
bool js_engine2d_CCSpawn_create(JSContext* cx, unsigned argc, JS::Value* vp);
bool js_engine2d_CallFunc_create(JSContext* cx, unsigned argc, JS::Value* vp);  // cc.CallFunc.create
bool js_engine2d_CallFunc_initWithFunction(JSContext* cx, unsigned argc, JS::Value* vp);
