#pragma once
// Hand-written menu natives (creators with script callbacks, setCallback, variadic menus and
// their layout): defined on the bound menu classes by the core registration.
#include <jsapi.h>

void jsb_register_menu_manual(JSContext* cx, JS::HandleObject cc);
