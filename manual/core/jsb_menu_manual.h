#pragma once
// Hand-written menu natives (creators with script callbacks, setCallback, variadic menus and
// their layout), installed on the bound menu classes by the core registration.
#include <jsapi.h>

bool js_engine2d_CCMenu_create(JSContext* cx, unsigned argc, JS::Value* vp);             // cc.Menu._create
bool js_engine2d_CCMenu_alignItemsInRows(JSContext* cx, unsigned argc, JS::Value* vp);   // cc.Menu.prototype.alignItemsInRows
bool js_engine2d_CCMenu_alignItemsInColumns(JSContext* cx, unsigned argc, JS::Value* vp);
bool js_engine2d_MenuItem_setCallback(JSContext* cx, unsigned argc, JS::Value* vp);
bool js_engine2d_CCMenuItem_create(JSContext* cx, unsigned argc, JS::Value* vp);         // cc.MenuItem.create
bool js_engine2d_CCMenuItemSprite_create(JSContext* cx, unsigned argc, JS::Value* vp);   // cc.MenuItemSprite.create
bool js_engine2d_CCMenuItemLabel_create(JSContext* cx, unsigned argc, JS::Value* vp);    // cc.MenuItemLabel.create
bool js_engine2d_CCMenuItemAtlasFont_create(JSContext* cx, unsigned argc, JS::Value* vp);
bool js_engine2d_CCMenuItemFont_create(JSContext* cx, unsigned argc, JS::Value* vp);     // cc.MenuItemFont.create
bool js_engine2d_CCMenuItemToggle_create(JSContext* cx, unsigned argc, JS::Value* vp);   // cc.MenuItemToggle._create
