#pragma once
// The groups of `cc` classes that register_all_engine2d registers, in this order. Each returns
// false with an exception pending when a class cannot be made.
#include <jsapi.h>

namespace jsb {
bool registerActionClasses(JSContext* cx, JS::HandleObject cc);
bool registerMenuClasses(JSContext* cx, JS::HandleObject cc);
// A program that links the drawing engine sets this before the registrations run: it then
// registers `cc.Sprite`, `cc.Label` and the other drawing classes in place of the menu items'
// sprite and label stand-ins.
using DrawingClasses = bool (*)(JSContext* cx, JS::HandleObject cc);
void setDrawingClasses(DrawingClasses registerDrawing);
}  // namespace jsb
