#include "manual/chipmunk/js_bindings_chipmunk_values.h"

#include <cstdlib>

#include <js/Array.h>
#include <js/CompilationAndEvaluation.h>
#include <js/Conversions.h>
#include <js/PropertyAndElement.h>
#include <js/SourceText.h>

#include "manual/ScriptHost.h"

namespace {

constexpr unsigned kAttrs = JSPROP_ENUMERATE | JSPROP_PERMANENT;

bool readNumbers(JSContext* cx, JS::HandleObject obj, const char* const* names, double* out, int n,
                 bool* readFailed) {
  bool ok = true;
  *readFailed = false;
  for (int i = 0; i < n; ++i) {
    JS::RootedValue v(cx);
    if (!JS_GetProperty(cx, obj, names[i], &v)) {
      *readFailed = true;
      ok = false;
      continue;
    }
    if (!JS::ToNumber(cx, v, &out[i])) ok = false;
  }
  return ok;
}

// The keys "x" and "y", made once per context: a point is read on every setter's call, and a
// property read by name makes its key from the characters each time.
JSContext* g_keysCx = nullptr;
jsid g_keyX, g_keyY;
void forgetKeys(JSContext* cx) {
  if (g_keysCx == cx) g_keysCx = nullptr;
}
bool pointKeys(JSContext* cx) {
  if (g_keysCx == cx) return true;
  JSString* x = JS_AtomizeAndPinString(cx, "x");
  JSString* y = x ? JS_AtomizeAndPinString(cx, "y") : nullptr;
  if (!y) return false;
  g_keyX = JS::PropertyKey::fromPinnedString(x);
  g_keyY = JS::PropertyKey::fromPinnedString(y);
  g_keysCx = cx;
  scripthost::addContextClosingHook(&forgetKeys);
  return true;
}

// The forms, rooted for as long as their context lives; null until made.
JSObject* const g_noForm = nullptr;
JS::PersistentRootedObject* g_forms[2] = {};
void forgetForms(JSContext*) {
  for (int i = 0; i < 2; ++i) {
    cpvalues::g_pointForms[i] = &g_noForm;
    delete g_forms[i];
    g_forms[i] = nullptr;
  }
}
// A form is used only when its shape keeps x and y, data properties, in its first two fixed
// slots: checked on the form itself, made with two numbers no other slot holds.
constexpr double kFormX = 0.3125, kFormY = -7.75;
bool keepsXYFirst(JSObject* form) {
  const auto* obj = reinterpret_cast<const JS::shadow::Object*>(form);
  if (obj->numFixedSlots() < 2) return false;
  const JS::Value* slots = obj->fixedSlots();
  return slots[0] == JS::DoubleValue(kFormX) && slots[1] == JS::DoubleValue(kFormY);
}
void keepForm(JSContext* cx, int i, JSObject* form) {
  if (!form || !keepsXYFirst(form)) return;
  g_forms[i] = new JS::PersistentRootedObject(cx, form);
  cpvalues::g_pointForms[i] = g_forms[i]->address();
}

}  // namespace

namespace cpvalues {
JSObject* const* g_pointForms[2] = {&g_noForm, &g_noForm};
}

void preparePointForms(JSContext* cx) {
  forgetForms(cx);
  scripthost::addContextClosingHook(&forgetForms);
  // A literal made in a function, as a script makes its points.
  static const char kLiteral[] = "(function (x, y) { return {x: x, y: y}; })";
  JS::CompileOptions options(cx);
  options.setFileAndLine("point form", 1);
  JS::SourceText<mozilla::Utf8Unit> text;
  JS::RootedValue maker(cx), made(cx);
  JS::RootedValueArray<2> xy(cx);
  xy[0].setDouble(kFormX);
  xy[1].setDouble(kFormY);
  if (text.init(cx, kLiteral, sizeof kLiteral - 1, JS::SourceOwnership::Borrowed) && JS::Evaluate(cx, options, text, &maker) &&
      JS_CallFunctionValue(cx, nullptr, maker, xy, &made) && made.isObject())
    keepForm(cx, 0, &made.toObject());
  made = cpVect_to_jsval(cx, cpv(kFormX, kFormY));
  if (made.isObject()) keepForm(cx, 1, &made.toObject());
  if (JS_IsExceptionPending(cx)) JS_ClearPendingException(cx);
}

bool jsval_to_cpVect(JSContext* cx, JS::HandleValue v, cpVect* out) {
  if (quickPoint(v, out)) return true;
  JS::RootedObject obj(cx);
  if (!JS_ValueToObject(cx, v, &obj)) return false;
  if (!obj) return SCRIPTHOST_BINDING_ERROR(cx, "Not a valid JS object");
  if (!pointKeys(cx)) return false;
  // x and y in order, both read even when the first fails, as readNumbers does.
  double xy[2];
  bool ok = true;
  const jsid keys[] = {g_keyX, g_keyY};
  for (int i = 0; i < 2; ++i) {
    JS::RootedValue n(cx);
    if (!JS_GetPropertyById(cx, obj, JS::Handle<jsid>::fromMarkedLocation(&keys[i]), &n) || !JS::ToNumber(cx, n, &xy[i]))
      ok = false;
  }
  if (!ok) return false;
  *out = cpv(xy[0], xy[1]);
  return true;
}

JS::Value cpVect_to_jsval(JSContext* cx, cpVect p) {
  JS::RootedObject obj(cx, JS_NewPlainObject(cx));
  if (!obj || !JS_DefineProperty(cx, obj, "x", p.x, kAttrs) || !JS_DefineProperty(cx, obj, "y", p.y, kAttrs))
    return JS::UndefinedValue();
  return JS::ObjectValue(*obj);
}

bool jsval_to_cpBB(JSContext* cx, JS::HandleValue v, cpBB* out) {
  JS::RootedObject obj(cx);
  if (!JS_ValueToObject(cx, v, &obj)) return SCRIPTHOST_BINDING_ERROR(cx, "Error converting value to object");
  if (!obj) return SCRIPTHOST_BINDING_ERROR(cx, "Not a valid JS object");
  static const char* const names[] = {"l", "b", "r", "t"};
  double lbrt[4];
  bool readFailed;
  if (!readNumbers(cx, obj, names, lbrt, 4, &readFailed))
    return SCRIPTHOST_BINDING_ERROR(cx, readFailed ? "Error obtaining point properties" : "Error converting value to numbers");
  *out = cpBBNew(lbrt[0], lbrt[1], lbrt[2], lbrt[3]);
  return true;
}

JS::Value cpBB_to_jsval(JSContext* cx, cpBB box) {
  JS::RootedObject obj(cx, JS_NewPlainObject(cx));
  if (!obj || !JS_DefineProperty(cx, obj, "l", box.l, kAttrs) || !JS_DefineProperty(cx, obj, "b", box.b, kAttrs) ||
      !JS_DefineProperty(cx, obj, "r", box.r, kAttrs) || !JS_DefineProperty(cx, obj, "t", box.t, kAttrs))
    return JS::UndefinedValue();
  return JS::ObjectValue(*obj);
}

bool jsval_to_array_of_cpvect(JSContext* cx, JS::HandleValue v, cpVect** verts, int* count) {
  JS::RootedObject obj(cx);
  if (!JS_ValueToObject(cx, v, &obj)) return SCRIPTHOST_BINDING_ERROR(cx, "Error converting value to object");
  bool isArray = false;
  if (!obj || !JS::IsArrayObject(cx, obj, &isArray) || !isArray)
    return SCRIPTHOST_BINDING_ERROR(cx, "Object must be an array");
  uint32_t length = 0;
  if (!JS::GetArrayLength(cx, obj, &length)) return false;
  if (length % 2) return SCRIPTHOST_BINDING_ERROR(cx, "Array lenght should be even");
  // A vertex count must fit the chipmunk calls' int; the buffer is sized from the checked count.
  if (length / 2 > 0x7fffffffu / sizeof(cpVect)) return SCRIPTHOST_BINDING_ERROR(cx, "Array too long");
  cpVect* buffer = static_cast<cpVect*>(std::malloc((length / 2 + 1) * sizeof(cpVect)));
  if (!buffer) return SCRIPTHOST_BINDING_ERROR(cx, "Array too long");
  for (uint32_t i = 0; i < length; ++i) {
    JS::RootedValue e(cx);
    double d;
    if (!JS_GetElement(cx, obj, i, &e) || !JS::ToNumber(cx, e, &d)) {
      std::free(buffer);
      return SCRIPTHOST_BINDING_ERROR(cx, "Error converting value to nsobject");
    }
    if (i % 2 == 0) buffer[i / 2].x = d; else buffer[i / 2].y = d;
  }
  *verts = buffer;
  *count = static_cast<int>(length / 2);
  return true;
}
