#pragma once
// The skeleton classes under `sp`: sp.Skeleton (the renderer) and sp.SkeletonAnimation (the
// animated node). Their bone, slot, attachment and track natives are bound by hand (manual/spine).
#include <jsapi.h>

void register_all_engine2d_spine(JSContext* cx, JS::HandleObject global);
