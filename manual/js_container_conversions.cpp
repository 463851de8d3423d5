/*
 * Converts whole collections between script values and the engine's reference-counted containers
 * and boxes, its variant Value with its vector and maps, standard vectors, point arrays and GL
 * typed-array storage. Native-to-script conversion runs through one ToScript walker per public
 * call: each container level checks its depth, and a level past the bound sets a flag that makes
 * finish replace the whole result with null and log. Script-to-native conversion uses mutually
 * recursive free functions that pass a depth down one per container level. Each of them reports a
 * wrong-shaped value with a silent false and an error with false plus a pending exception.
 * keepGoing turns a silent false into a skipped element, and a pending exception ends the walk.
 */
#include "manual/js_container_conversions.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>

#include <js/Array.h>                // JS::NewArrayObject, JS::IsArrayObject, JS::GetArrayLength
#include <js/PropertyAndElement.h>   // JS_GetElement, JS_SetElement, JS_SetPropertyById
#include <js/experimental/TypedData.h>  // JS_IsTypedArrayObject, JS_GetArrayBufferViewData

#include "engine/Log.h"
#include "manual/ScriptHost.h"
#include "manual/js_manual_conversions.h"
#include "manual/js_proxies.h"
#include "manual/js_value_conversions.h"

using scripthost::kMaxArrayLength;
using scripthost::kMaxContainerDepth;

namespace {

// ---------------------------------------------------------------------------------------------
// Shared steps

// The array test: an object that is an array. Fails silently (a failing test leaves nothing).
bool arrayTest(JSContext* cx, JS::HandleValue v, JS::MutableHandleObject out) {
  // The object is stored in `out` before the array test, so callers read it only when the result
  // is true.
  if (!v.isObject()) return false;
  out.set(&v.toObject());
  bool isArray = false;
  // IsArrayObject can throw, for example on a revoked proxy; clearing the exception makes that a
  // plain wrong-shape false rather than an error that ends the conversion.
  if (!JS::IsArrayObject(cx, out, &isArray)) {
    JS_ClearPendingException(cx);
    return false;
  }
  return isArray;
}

// The array's length, refused past the bound: a sparse array may claim billions of elements.
bool boundedLength(JSContext* cx, JS::HandleObject array, uint32_t* length) {
  // A failing length read leaves its exception pending, so returning false ends the whole
  // conversion as an error.
  if (!JS::GetArrayLength(cx, array, length)) return false;
  if (*length > kMaxArrayLength)
    return scripthost::throwError(cx, "array length %u exceeds the limit of %u", *length, kMaxArrayLength);
  return true;
}

// Raises the depth error and returns throwError's result, which every caller returns as its own
// failure.
bool tooDeep(JSContext* cx) {
  return scripthost::throwError(cx, "containers nested deeper than %d levels", kMaxContainerDepth);
}

// A nested conversion that failed silently just skips its element; one that raised ends the walk.
bool keepGoing(JSContext* cx) { return !JS_IsExceptionPending(cx); }

// The property key of UTF-8 text, or false (nothing pending) when the text is not valid UTF-8.
bool utf8Id(JSContext* cx, const std::string& text, JS::MutableHandleId id) {
  // Text that does not convert to a script string gives false with nothing pending, so the entry
  // is skipped instead of failing the container.
  JS::RootedValue name(cx, std_string_to_jsval(cx, text));
  if (!name.isString()) return false;
  JS::RootedString str(cx, name.toString());
  if (JS_StringToId(cx, str, id)) return true;
  JS_ClearPendingException(cx);
  return false;
}

// ---------------------------------------------------------------------------------------------
// Native to script. A level past the bound gives null and marks the whole conversion failed.

class ToScript {
 public:
  // One walker serves a single public call, so the depth flag covers exactly one top-level
  // conversion.
  explicit ToScript(JSContext* cx) : _cx(cx) {}

  JS::Value finish(JS::HandleValue result, const char* what) {
    // The flag is sticky: one over-deep level anywhere turns the whole result into null even
    // though the outer containers were built. For example, 70 arrays nested inside each other make
    // ccarray_to_jsval return null and log once.
    if (!_tooDeep) return result;
    engine2d::log("jsb: %s: containers nested deeper than %d levels", what, kMaxContainerDepth);
    return JS::NullValue();
  }

  JS::Value array(engine2d::__Array* arr, int depth) {
    // Depth counts from 0 at the top and nested containers get depth + 1, so levels 0 through 64
    // convert (65 containers deep) and the 66th gives null and marks the failure.
    if (depth > kMaxContainerDepth) return deep();
    JS::RootedObject out(_cx, newArray());
    // An array that cannot be created gives null without setting the depth flag, so finish does
    // not log it.
    if (!out) return JS::NullValue();
    if (arr) {
      JS::RootedValue element(_cx);
      uint32_t index = 0;
      for (engine2d::Ref* object : *arr) {
        // A null entry stops the copy: the elements after it do not appear in the script array.
        if (!object) break;
        element = ref(object, depth + 1);
        // A failed store clears its exception and stops; the array keeps the elements stored so
        // far.
        if (!JS_SetElement(_cx, out, index++, element)) {
          JS_ClearPendingException(_cx);
          break;
        }
      }
    }
    return JS::ObjectValue(*out);
  }

  JS::Value dictionary(engine2d::__Dictionary* dict, int depth) {
    if (depth > kMaxContainerDepth) return deep();
    JS::RootedObject out(_cx, JS_NewPlainObject(_cx));
    if (!out) {
      JS_ClearPendingException(_cx);
      return JS::NullValue();
    }
    if (dict) {
      JS::RootedValue element(_cx);
      JS::RootedId id(_cx);
      for (const engine2d::DictElement& entry : *dict) {
        // An entry with an empty string key is skipped as well, because the empty string is also
        // how integer keys appear.
        if (entry.getStrKey().empty()) continue;  // integer keys give no property
        element = ref(entry.getObject(), depth + 1);
        if (!utf8Id(_cx, entry.getStrKey(), &id)) continue;
        if (!JS_SetPropertyById(_cx, out, id, element)) JS_ClearPendingException(_cx);
      }
    }
    return JS::ObjectValue(*out);
  }

  // The element rule: a bound native's script object first, then the box or container it is.
  JS::Value ref(engine2d::Ref* object, int depth) {
    if (!object) return JS::UndefinedValue();
    // A bound native gives its existing script object, so identity is kept rather than converting
    // it as a box or container; an entry without an object gives null.
    if (JSProxyEntry* proxy = jsb_proxy_for_native<engine2d::Ref>(_cx, object))
      return proxy->obj ? JS::ObjectValue(*proxy->obj) : JS::NullValue();
    if (auto* s = dynamic_cast<engine2d::__String*>(object)) return c_string_to_jsval(_cx, s->getCString());
    if (auto* d = dynamic_cast<engine2d::__Dictionary*>(object)) return dictionary(d, depth);
    if (auto* a = dynamic_cast<engine2d::__Array*>(object)) return array(a, depth);
    if (auto* n = dynamic_cast<engine2d::__Double*>(object)) return JS::DoubleValue(n->getValue());
    if (auto* f = dynamic_cast<engine2d::__Float*>(object)) return JS::DoubleValue(f->getValue());
    if (auto* i = dynamic_cast<engine2d::__Integer*>(object)) return JS::Int32Value(i->getValue());
    if (auto* b = dynamic_cast<engine2d::__Bool*>(object)) return JS::BooleanValue(b->getValue());
    // A Ref of any other class has no script form and gives undefined.
    return JS::UndefinedValue();
  }

  // The type rule; `none` is what the empty and byte types give.
  JS::Value value(const engine2d::Value& v, int depth, JS::Value none) {
    using Type = engine2d::Value::Type;
    // `none` lets a top-level empty Value give null while the same value inside a vector or map
    // gives undefined. FLOAT and DOUBLE both pass through asDouble.
    switch (v.getType()) {
      case Type::INTEGER: return JS::Int32Value(v.asInt());
      case Type::FLOAT:
      case Type::DOUBLE: return JS::DoubleValue(v.asDouble());
      case Type::BOOLEAN: return JS::BooleanValue(v.asBool());
      case Type::STRING: return std_string_to_jsval(_cx, v.asString());
      case Type::VECTOR: return vector(v.asValueVector(), depth);
      case Type::MAP: return map(v.asValueMap(), depth);
      case Type::INT_KEY_MAP: return intKeyMap(v.asIntKeyMap(), depth);
      default: return none;
    }
  }

  JS::Value vector(const engine2d::ValueVector& v, int depth) {
    if (depth > kMaxContainerDepth) return deep();
    JS::RootedObject out(_cx, newArray());
    if (!out) return JS::NullValue();
    JS::RootedValue element(_cx);
    // The cap keeps each index below UINT32_MAX, so 4294967294 is the last index stored.
    for (std::size_t i = 0; i < v.size() && i < UINT32_MAX; ++i) {
      // Elements without a script form are stored as undefined rather than dropped, so script
      // indices match vector positions.
      element = value(v[i], depth + 1, JS::UndefinedValue());
      if (!JS_SetElement(_cx, out, static_cast<uint32_t>(i), element)) {
        JS_ClearPendingException(_cx);
        break;
      }
    }
    return JS::ObjectValue(*out);
  }

  JS::Value map(const engine2d::ValueMap& v, int depth) {
    if (depth > kMaxContainerDepth) return deep();
    // An array object with named properties, as the scripts expect.
    JS::RootedObject out(_cx, newArray());
    if (!out) return JS::NullValue();
    JS::RootedValue element(_cx);
    JS::RootedId id(_cx);
    for (const auto& entry : v) {
      // An empty key gives no property.
      if (entry.first.empty()) continue;
      element = value(entry.second, depth + 1, JS::UndefinedValue());
      if (!utf8Id(_cx, entry.first, &id)) continue;
      if (!JS_SetPropertyById(_cx, out, id, element)) JS_ClearPendingException(_cx);
    }
    return JS::ObjectValue(*out);
  }

  JS::Value intKeyMap(const engine2d::ValueMapIntKey& v, int depth) {
    if (depth > kMaxContainerDepth) return deep();
    // Keys {2, -1} give an array of length 3 with holes at 0 and 1, plus a property named "-1".
    JS::RootedObject out(_cx, newArray());
    if (!out) return JS::NullValue();
    JS::RootedValue element(_cx);
    for (const auto& entry : v) {
      element = value(entry.second, depth + 1, JS::UndefinedValue());
      // Decimal text: non-negative keys land as elements, negative ones as named properties.
      if (!JS_SetProperty(_cx, out, std::to_string(entry.first).c_str(), element))
        JS_ClearPendingException(_cx);
    }
    return JS::ObjectValue(*out);
  }

 private:
  // Null stands in for the over-deep level; the flag makes finish discard the whole result.
  JS::Value deep() {
    _tooDeep = true;
    return JS::NullValue();
  }
  JSObject* newArray() {
    JSObject* obj = JS::NewArrayObject(_cx, 0);
    // Clearing here keeps a failed creation silent, and the callers return null.
    if (!obj) JS_ClearPendingException(_cx);
    return obj;
  }

  JSContext* _cx;
  bool _tooDeep = false;
};

// ---------------------------------------------------------------------------------------------
// Script to engine containers. Internal steps return false silently for a value of the wrong
// shape and with an exception pending for an error that ends the whole conversion.

bool toCcArray(JSContext* cx, JS::HandleValue v, int depth, engine2d::__Array** ret);
// toRef, toCcArray and toCcDictionary call each other; only the container functions add to the
// depth, so each nesting level counts once.
bool toCcDictionary(JSContext* cx, JS::HandleValue v, int depth, engine2d::__Dictionary** ret);

// The value rule of the engine containers; *out stays null for what converts to nothing.
bool toRef(JSContext* cx, JS::HandleValue v, int depth, engine2d::Ref** out) {
  *out = nullptr;
  if (v.isObject()) {
    // A script wrapper of an engine object passes that object itself instead of being walked as a
    // dictionary of its properties.
    if (engine2d::Ref* native = jsb_ref_for_jsobject(&v.toObject())) {
      *out = native;
      return true;
    }
    JS::RootedObject obj(cx, &v.toObject());
    bool isArray = false;
    // An IsArrayObject failure leaves its exception pending, and the false ends the enclosing
    // conversion.
    if (!JS::IsArrayObject(cx, obj, &isArray)) return false;
    if (isArray) {
      engine2d::__Array* nested = nullptr;
      if (!toCcArray(cx, v, depth, &nested)) return keepGoing(cx);
      *out = nested;
    } else {
      engine2d::__Dictionary* nested = nullptr;
      // An object without string-named properties gives a null dictionary, so [{}] converts to an
      // empty __Array.
      if (!toCcDictionary(cx, v, depth, &nested)) return keepGoing(cx);
      *out = nested;
    }
  } else if (v.isString()) {
    *out = engine2d::__String::create(JSStringWrapper(v, cx).get());
  } else if (v.isNumber()) {
    *out = engine2d::__Double::create(v.toNumber());
  } else if (v.isBoolean()) {
    *out = engine2d::__Bool::create(v.toBoolean());
  }
  // Null, undefined and any other primitive reach here with *out still null: the caller drops the
  // element.
  return true;
}

bool toCcArray(JSContext* cx, JS::HandleValue v, int depth, engine2d::__Array** ret) {
  JS::RootedObject array(cx);
  if (!arrayTest(cx, v, &array)) return false;
  // The shape test comes before the depth test, so a non-array never raises the depth error.
  if (depth > kMaxContainerDepth) return tooDeep(cx);
  uint32_t length = 0;
  if (!boundedLength(cx, array, &length)) return false;
  engine2d::__Array* result = engine2d::__Array::createWithCapacity(length);
  JS::RootedValue element(cx);
  for (uint32_t i = 0; i < length; ++i) {
    // An element whose read throws, such as a throwing getter, is cleared and skipped.
    if (!JS_GetElement(cx, array, i, &element)) {
      JS_ClearPendingException(cx);
      continue;
    }
    engine2d::Ref* object = nullptr;
    // toRef returns false only with an exception pending, so the whole conversion ends here and
    // *ret is left unwritten.
    if (!toRef(cx, element, depth + 1, &object)) return false;
    // Skipped elements shift the rest: [1, null, 2] gives an __Array of two __Double.
    if (object) result->addObject(object);
  }
  *ret = result;
  return true;
}

// Walks the object's own enumerable properties; `visit(id, value)` returns false to end the walk
// with an error pending. Properties that cannot be read are skipped.
template <class Visit>
bool walkProperties(JSContext* cx, JS::HandleObject obj, Visit visit) {
  // mozjs-102: the property iterator is gone; JS_Enumerate lists the same own enumerable ids.
  JS::Rooted<JS::IdVector> ids(cx, JS::IdVector(cx));
  // An enumeration failure leaves its exception pending, which the callers treat as an error.
  if (!JS_Enumerate(cx, obj, &ids)) return false;
  JS::RootedId id(cx);
  JS::RootedValue value(cx);
  for (std::size_t i = 0; i < ids.length(); ++i) {
    id = ids[i];
    // Symbol-named properties are skipped.
    if (!id.isString() && !id.isInt()) continue;
    if (!JS_GetPropertyById(cx, obj, id, &value)) {
      JS_ClearPendingException(cx);
      continue;
    }
    if (!visit(id, value)) return false;
  }
  return true;
}

// The UTF-8 text of a string-named id.
std::string idText(JSContext* cx, JS::HandleId id) {
  // Only string ids may reach here: toString on an index id is invalid, so every caller tests
  // isString first.
  JS::RootedString str(cx, id.toString());
  return JSStringWrapper(str, cx).get();
}

bool toCcDictionary(JSContext* cx, JS::HandleValue v, int depth, engine2d::__Dictionary** ret) {
  // Null and undefined succeed with a null dictionary rather than an empty one.
  if (v.isNullOrUndefined()) {
    *ret = nullptr;
    return true;
  }
  // Any other primitive is a silent wrong-shape false.
  if (!v.isObject()) return false;
  if (depth > kMaxContainerDepth) return tooDeep(cx);
  JS::RootedObject obj(cx, &v.toObject());
  engine2d::__Dictionary* dict = nullptr;
  bool ok = walkProperties(cx, obj, [&](JS::HandleId id, JS::HandleValue value) {
    // {0: "a", b: 1} gives a dictionary holding only "b".
    if (!id.isString()) return true;  // index names are not string-named
    // The dictionary is made on the first string-named property, so an object with none leaves
    // *ret null.
    if (!dict) dict = engine2d::__Dictionary::create();
    engine2d::Ref* object = nullptr;
    if (!toRef(cx, value, depth + 1, &object)) return false;
    if (object) dict->setObject(object, idText(cx, id));
    return true;
  });
  if (!ok) return false;
  *ret = dict;
  return true;
}

// ---------------------------------------------------------------------------------------------
// Script to engine variant values

bool toValueVector(JSContext* cx, JS::HandleValue v, int depth, engine2d::ValueVector* ret);
template <class MapT, class KeyOf>
bool toValueMap(JSContext* cx, JS::HandleValue v, int depth, MapT* ret, KeyOf keyOf);

// A string-named id as a map key.
bool stringKey(JSContext* cx, JS::HandleId id, std::string* key) {
  // Index ids are refused, so {0: 1, a: 2} gives a map with only "a".
  if (!id.isString()) return false;
  *key = idText(cx, id);
  return true;
}

// An id naming a decimal 32-bit integer: an index id, or a string such as "-3".
bool intKey(JSContext* cx, JS::HandleId id, int* key) {
  // Index ids already hold their integer.
  if (id.isInt()) {
    *key = id.toInt();
    return true;
  }
  if (!id.isString()) return false;
  const std::string text = idText(cx, id);
  const char* s = text.c_str();
  // strtoll would skip leading blanks and take a plus sign; this check refuses both, so " 7" and
  // "+7" are not keys, while "007" is accepted as 7.
  if (*s != '-' && (*s < '0' || *s > '9')) return false;  // no blanks, no plus sign
  char* end = nullptr;
  errno = 0;
  const long long n = std::strtoll(s, &end, 10);
  // errno catches overflow of long long, end == s rejects a lone "-", *end rejects trailing text
  // such as "7x", and the range test refuses "2147483648", which strtoll accepts.
  if (errno || end == s || *end || n < INT_MIN || n > INT_MAX) return false;
  *key = static_cast<int>(n);
  return true;
}

// The value rule; *produced stays false for what converts to nothing.
bool toValue(JSContext* cx, JS::HandleValue v, int depth, engine2d::Value* out, bool* produced) {
  *produced = false;
  // Unlike toRef, a bound native is not looked up here: every object is walked as an array or a
  // string-keyed map.
  if (v.isObject()) {
    JS::RootedObject obj(cx, &v.toObject());
    bool isArray = false;
    // An IsArrayObject failure leaves its exception pending.
    if (!JS::IsArrayObject(cx, obj, &isArray)) return false;
    if (isArray) {
      engine2d::ValueVector nested;
      // A nested vector that failed silently leaves this element producing nothing; a pending
      // error propagates.
      if (!toValueVector(cx, v, depth, &nested)) return keepGoing(cx);
      *out = engine2d::Value(std::move(nested));
    } else {
      engine2d::ValueMap nested;
      if (!toValueMap(cx, v, depth, &nested, stringKey)) return keepGoing(cx);
      *out = engine2d::Value(std::move(nested));
    }
  } else if (v.isString()) {
    *out = engine2d::Value(std::string(JSStringWrapper(v, cx).get()));
  } else if (v.isNumber()) {
    *out = engine2d::Value(v.toNumber());
  } else if (v.isBoolean()) {
    *out = engine2d::Value(v.toBoolean());
  } else {
    // Null, undefined and any other primitive produce nothing.
    return true;
  }
  *produced = true;
  return true;
}

bool toValueVector(JSContext* cx, JS::HandleValue v, int depth, engine2d::ValueVector* ret) {
  JS::RootedObject array(cx);
  // Elements append to *ret as they convert, so after a raised error the ones already added stay
  // there.
  if (!arrayTest(cx, v, &array)) return false;
  if (depth > kMaxContainerDepth) return tooDeep(cx);
  uint32_t length = 0;
  if (!boundedLength(cx, array, &length)) return false;
  JS::RootedValue element(cx);
  for (uint32_t i = 0; i < length; ++i) {
    if (!JS_GetElement(cx, array, i, &element)) {
      JS_ClearPendingException(cx);
      continue;
    }
    engine2d::Value value;
    bool produced = false;
    if (!toValue(cx, element, depth + 1, &value, &produced)) return false;
    // Elements that produce nothing are dropped: [1, null, 2] gives two doubles.
    if (produced) ret->push_back(std::move(value));
  }
  return true;
}

template <class MapT, class KeyOf>
bool toValueMap(JSContext* cx, JS::HandleValue v, int depth, MapT* ret, KeyOf keyOf) {
  // Null and undefined leave *ret untouched and succeed.
  if (v.isNullOrUndefined()) return true;
  if (!v.isObject()) return false;
  if (depth > kMaxContainerDepth) return tooDeep(cx);
  JS::RootedObject obj(cx, &v.toObject());
  return walkProperties(cx, obj, [&](JS::HandleId id, JS::HandleValue value) {
    typename MapT::key_type key;
    // Ids the key rule refuses are skipped silently.
    if (!keyOf(cx, id, &key)) return true;
    engine2d::Value converted;
    bool produced = false;
    if (!toValue(cx, value, depth + 1, &converted, &produced)) return false;
    if (produced) ret->emplace(std::move(key), std::move(converted));  // a present key stays
    return true;
  });
}

// ---------------------------------------------------------------------------------------------
// Typed arrays

// Converted elements of a plain array, kept alive by the autorelease pool until the frame ends.
class ElementBuffer : public engine2d::Ref {
 public:
  // Only the vector for the expected element type is filled; the other stays empty.
  std::vector<int32_t> ints;
  std::vector<float> floats;
};

bool objectOf(JSContext* cx, JS::HandleValue v, JS::MutableHandleObject obj) {
  // The null test turns a call that succeeded without giving an object into failure.
  return JS_ValueToObject(cx, v, obj) && obj;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Engine containers

JS::Value ccarray_to_jsval(JSContext* cx, engine2d::__Array* arr) {
  // Enters the host realm when the context has none; if that fails, the result is null.
  scripthost::HostRealmIfNone realm(cx);
  if (!realm.ok()) return JS::NullValue();
  ToScript to(cx);
  JS::RootedValue result(cx, to.array(arr, 0));
  return to.finish(result, "ccarray_to_jsval");
}

JS::Value ccdictionary_to_jsval(JSContext* cx, engine2d::__Dictionary* dict) {
  scripthost::HostRealmIfNone realm(cx);
  if (!realm.ok()) return JS::NullValue();
  ToScript to(cx);
  JS::RootedValue result(cx, to.dictionary(dict, 0));
  return to.finish(result, "ccdictionary_to_jsval");
}

bool jsval_to_ccarray(JSContext* cx, JS::HandleValue v, engine2d::__Array** ret) {
  // A non-array gives false with no exception pending.
  return toCcArray(cx, v, 0, ret);
}

bool jsval_to_ccdictionary(JSContext* cx, JS::HandleValue v, engine2d::__Dictionary** ret) {
  return toCcDictionary(cx, v, 0, ret);
}

// Unlike jsval_to_ccarray, every number becomes an __Integer truncated toward zero (2.9 gives 2,
// -1.5 gives -1); booleans, null, undefined and unbound objects are skipped.
bool jsval_args_to_ccarray(JSContext* cx, const JS::Value* argv, unsigned argc, engine2d::__Array** ret) {
  engine2d::__Array* result = engine2d::__Array::create();
  for (unsigned i = 0; i < argc; ++i) {
    const JS::Value& arg = argv[i];
    if (arg.isNumber()) {
      // The numbers are truncated toward zero before boxing.
      result->addObject(engine2d::__Integer::create(scripthost::truncateToInt32(arg.toNumber())));
    } else if (arg.isString()) {
      result->addObject(engine2d::__String::create(JSStringWrapper(arg, cx).get()));
    } else if (arg.isObject()) {
      if (engine2d::Ref* native = jsb_ref_for_jsobject(&arg.toObject())) result->addObject(native);
    }
  }
  *ret = result;
  return true;
}

// ---------------------------------------------------------------------------------------------
// Engine variant values

JS::Value ccvalue_to_jsval(JSContext* cx, const engine2d::Value& v) {
  scripthost::HostRealmIfNone realm(cx);
  if (!realm.ok()) return JS::NullValue();
  ToScript to(cx);
  // Null for `none` makes a top-level empty value give null.
  JS::RootedValue result(cx, to.value(v, 0, JS::NullValue()));
  return to.finish(result, "ccvalue_to_jsval");
}

JS::Value ccvaluevector_to_jsval(JSContext* cx, const engine2d::ValueVector& v) {
  scripthost::HostRealmIfNone realm(cx);
  if (!realm.ok()) return JS::NullValue();
  ToScript to(cx);
  JS::RootedValue result(cx, to.vector(v, 0));
  return to.finish(result, "ccvaluevector_to_jsval");
}

JS::Value ccvaluemap_to_jsval(JSContext* cx, const engine2d::ValueMap& v) {
  scripthost::HostRealmIfNone realm(cx);
  if (!realm.ok()) return JS::NullValue();
  ToScript to(cx);
  JS::RootedValue result(cx, to.map(v, 0));
  return to.finish(result, "ccvaluemap_to_jsval");
}

JS::Value ccvaluemapintkey_to_jsval(JSContext* cx, const engine2d::ValueMapIntKey& v) {
  scripthost::HostRealmIfNone realm(cx);
  if (!realm.ok()) return JS::NullValue();
  ToScript to(cx);
  JS::RootedValue result(cx, to.intKeyMap(v, 0));
  return to.finish(result, "ccvaluemapintkey_to_jsval");
}

bool jsval_to_ccvalue(JSContext* cx, JS::HandleValue v, engine2d::Value* ret) {
  engine2d::Value value;
  bool produced = false;
  if (!toValue(cx, v, 0, &value, &produced)) return false;
  // When nothing was produced, for example from null, *ret keeps its earlier value.
  if (produced) *ret = std::move(value);
  return true;
}

bool jsval_to_ccvaluemap(JSContext* cx, JS::HandleValue v, engine2d::ValueMap* ret) {
  // The key rule picks the map flavour: stringKey here, intKey below.
  return toValueMap(cx, v, 0, ret, stringKey);
}

bool jsval_to_ccvaluemapintkey(JSContext* cx, JS::HandleValue v, engine2d::ValueMapIntKey* ret) {
  return toValueMap(cx, v, 0, ret, intKey);
}

bool jsval_to_ccvaluevector(JSContext* cx, JS::HandleValue v, engine2d::ValueVector* ret) {
  return toValueVector(cx, v, 0, ret);
}

bool jsval_args_to_ccvaluevector(JSContext* cx, const JS::Value* argv, unsigned argc, engine2d::ValueVector* ret) {
  JS::RootedValue arg(cx);
  for (unsigned i = 0; i < argc; ++i) {
    // Each argument is rooted in turn because toValue takes a handle; every argument starts at
    // depth 0.
    arg = argv[i];
    engine2d::Value value;
    bool produced = false;
    if (!toValue(cx, arg, 0, &value, &produced)) return false;
    if (produced) ret->push_back(std::move(value));
  }
  return true;
}

// ---------------------------------------------------------------------------------------------
// Standard vectors

bool jsval_to_std_vector_int(JSContext* cx, JS::HandleValue v, std::vector<int>* ret) {
  JS::RootedObject array(cx);
  // A non-array is a silent false; no depth test is needed because elements must be scalars.
  if (!arrayTest(cx, v, &array)) return false;
  uint32_t length = 0;
  if (!boundedLength(cx, array, &length)) return false;
  JS::RootedValue element(cx);
  for (uint32_t i = 0; i < length; ++i) {
    if (!JS_GetElement(cx, array, i, &element)) {
      JS_ClearPendingException(cx);
      continue;
    }
    // Strict typing: the string "3" raises instead of converting.
    if (!element.isNumber()) return scripthost::throwError(cx, "not supported type in array");
    // Fractions are dropped: 3.7 gives 3.
    ret->push_back(scripthost::truncateToInt32(element.toNumber()));
  }
  return true;
}

bool jsval_to_std_vector_string(JSContext* cx, JS::HandleValue v, std::vector<std::string>* ret) {
  JS::RootedObject array(cx);
  if (!arrayTest(cx, v, &array)) return false;
  uint32_t length = 0;
  if (!boundedLength(cx, array, &length)) return false;
  JS::RootedValue element(cx);
  for (uint32_t i = 0; i < length; ++i) {
    if (!JS_GetElement(cx, array, i, &element)) {
      JS_ClearPendingException(cx);
      continue;
    }
    // Strict typing: a number raises instead of converting.
    if (!element.isString()) return scripthost::throwError(cx, "not supported type in array");
    ret->emplace_back(JSStringWrapper(element, cx).get());
  }
  return true;
}

namespace {
// A new array of the elements, each made by `make(i)`; filling stops at the first failed store.
template <class Make>
JS::Value fillArray(JSContext* cx, std::size_t count, Make make) {
  // The realm is entered before any array is made, and its failure gives null.
  scripthost::HostRealmIfNone realm(cx);
  if (!realm.ok()) return JS::NullValue();
  JS::RootedObject array(cx, JS::NewArrayObject(cx, 0));
  if (!array) {
    JS_ClearPendingException(cx);
    return JS::NullValue();
  }
  JS::RootedValue element(cx);
  // The cap keeps each index below UINT32_MAX, the same bound the vector walker uses.
  for (std::size_t i = 0; i < count && i < UINT32_MAX; ++i) {
    element = make(i);
    if (!JS_SetElement(cx, array, static_cast<uint32_t>(i), element)) {
      JS_ClearPendingException(cx);
      break;
    }
  }
  return JS::ObjectValue(*array);
}
}  // namespace

JS::Value std_vector_int_to_jsval(JSContext* cx, const std::vector<int>& v) {
  return fillArray(cx, v.size(), [&](std::size_t i) { return JS::Int32Value(v[i]); });
}

JS::Value std_vector_float_to_jsval(JSContext* cx, const std::vector<float>& v) {
  return fillArray(cx, v.size(), [&](std::size_t i) {
    return JS::Int32Value(scripthost::truncateToInt32(static_cast<double>(v[i])));
  });
}

JS::Value std_vector_string_to_jsval(JSContext* cx, const std::vector<std::string>& v) {
  return fillArray(cx, v.size(), [&](std::size_t i) { return std_string_to_jsval(cx, v[i]); });
}

// ---------------------------------------------------------------------------------------------
// Arrays of points

bool jsval_to_ccarray_of_vector2(JSContext* cx, JS::HandleValue v, engine2d::Vec2** points, int* count) {
  JS::RootedObject array(cx);
  if (!arrayTest(cx, v, &array)) return false;
  uint32_t length = 0;
  if (!boundedLength(cx, array, &length)) return false;
  // The buffer is sized from the bounded length before any element is read; an empty array gives a
  // zero-length buffer that the caller still owns.
  std::unique_ptr<engine2d::Vec2[]> result(new engine2d::Vec2[length]);
  JS::RootedValue element(cx);
  for (uint32_t i = 0; i < length; ++i) {
    // Any unreadable element or any element that is not a point fails the whole call; unlike the
    // other walkers, a read error is not cleared. The unique_ptr frees the partial buffer.
    if (!JS_GetElement(cx, array, i, &element) || !jsval_to_vector2(cx, element, &result[i])) return false;
  }
  *points = result.release();
  *count = static_cast<int>(length);
  return true;
}

// ---------------------------------------------------------------------------------------------
// Typed arrays

bool JSB_get_arraybufferview_dataptr(JSContext* cx, JS::HandleValue v, GLsizei* count, GLvoid** data) {
  JS::RootedObject obj(cx);
  if (!objectOf(cx, v, &obj)) return SCRIPTHOST_BINDING_ERROR(cx, "Error converting value to object");
  if (!JS_IsArrayBufferViewObject(obj)) return SCRIPTHOST_BINDING_ERROR(cx, "Not an ArrayBufferView object");
  // The byte count must fit the int-sized GLsizei.
  const std::size_t bytes = JS_GetArrayBufferViewByteLength(obj);
  if (bytes > static_cast<std::size_t>(INT_MAX))
    return SCRIPTHOST_BINDING_ERROR(cx, "ArrayBufferView of %zu bytes is too large", bytes);
  bool shared = false;
  // The guard covers the fetch of the storage pointer, during which no GC may run.
  JS::AutoCheckCannotGC nogc;
  *data = JS_GetArrayBufferViewData(obj, &shared, nogc);
  *count = static_cast<GLsizei>(bytes);
  return true;
}

bool JSB_jsval_typedarray_to_dataptr(JSContext* cx, JS::HandleValue v, GLsizei* count, GLvoid** data,
                                     JS::Scalar::Type expected) {
  using Scalar = JS::Scalar::Type;
  JS::RootedObject obj(cx);
  if (!objectOf(cx, v, &obj)) return SCRIPTHOST_BINDING_ERROR(cx, "Error converting value to object");

  if (JS_IsTypedArrayObject(obj)) {
    const std::size_t length = JS_GetTypedArrayLength(obj);
    // The element type must match exactly: a Uint8Array passed where Float32 is expected fails.
    if (JS_GetArrayBufferViewType(obj) != expected)
      return SCRIPTHOST_BINDING_ERROR(cx, "TypedArray type different than expected type");
    // Float64, Uint8Clamped and the BigInt types are refused even when they match.
    switch (expected) {
      case Scalar::Int8: case Scalar::Uint8: case Scalar::Int16: case Scalar::Uint16:
      case Scalar::Int32: case Scalar::Uint32: case Scalar::Float32:
        break;
      default:
        return SCRIPTHOST_BINDING_ERROR(cx, "Unsupported typedarray type");
    }
    if (length > static_cast<std::size_t>(INT_MAX))
      return SCRIPTHOST_BINDING_ERROR(cx, "TypedArray of %zu elements is too large", length);
    bool shared = false;
    JS::AutoCheckCannotGC nogc;
    *data = JS_GetArrayBufferViewData(obj, &shared, nogc);
    *count = static_cast<GLsizei>(length);
    return true;
  }

  bool isArray = false;
  // An IsArrayObject failure leaves its exception pending.
  if (!JS::IsArrayObject(cx, obj, &isArray)) return false;
  if (!isArray) return SCRIPTHOST_BINDING_ERROR(cx, "Object shall be a TypedArray or Sequence");
  uint32_t length = 0;
  if (!boundedLength(cx, obj, &length)) return false;
  const bool isFloat = expected == Scalar::Float32;
  // Plain arrays convert only for Int32, Uint32 and Float32; for other types an empty array
  // succeeds with a null pointer and count 0.
  if (!isFloat && expected != Scalar::Int32 && expected != Scalar::Uint32) {
    if (length != 0) return SCRIPTHOST_BINDING_ERROR(cx, "Unsupported typedarray type");
    *count = 0;
    *data = nullptr;
    return true;
  }
  auto* buffer = new ElementBuffer;
  // The autorelease pool owns the buffer, so it outlives this call; no delete is needed on any
  // return path.
  buffer->autorelease();
  if (isFloat) buffer->floats.resize(length); else buffer->ints.resize(length);
  JS::RootedValue element(cx);
  for (uint32_t i = 0; i < length; ++i) {
    double d = 0;
    // Any element that is unreadable or fails number conversion fails the call; the pool still
    // releases the buffer.
    if (!JS_GetElement(cx, obj, i, &element) || !scripthost::toNumberRule(cx, element, &d)) return false;
    // Uint32 values go into int32 storage with the same 32-bit pattern, so 4294967295 is stored as
    // the bits 0xFFFFFFFF.
    if (isFloat)
      buffer->floats[i] = scripthost::narrowToFloat(d);
    else if (expected == Scalar::Int32)
      buffer->ints[i] = scripthost::truncateToInt32(d);
    else
      buffer->ints[i] = static_cast<int32_t>(scripthost::truncateToUint32(d));
  }
  *data = isFloat ? static_cast<GLvoid*>(buffer->floats.data()) : static_cast<GLvoid*>(buffer->ints.data());
  *count = static_cast<GLsizei>(length);
  return true;
}
