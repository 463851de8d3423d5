#pragma once
// The groups of `cc` classes that register_all_cocos2dx registers, in this order. Each returns
// false with an exception pending when a class cannot be made.
#include <jsapi.h>

namespace jsb {
bool registerActionClasses(JSContext* cx, JS::HandleObject cc);
bool registerMenuClasses(JSContext* cx, JS::HandleObject cc);
}  // namespace jsb
