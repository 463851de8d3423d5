/*
 * Turns the skeleton runtime's C records into plain script objects that snapshot their fields at
 * conversion time. Each converter answers null for a null record and also for any failure, and a
 * null nested result fails the whole conversion. Nested records are converted first and held in
 * rooted values, then makeObject defines the keys in order as enumerable, permanent properties.
 * Bone parents are followed up to the bone named "root" under the recursion limit. Track entries
 * follow next and previous links with a list of entries already converted, so a link back ends as
 * undefined instead of looping.
 */
#include "manual/spine/jsb_spine_conversions.h"

#include <cstring>
#include <initializer_list>
#include <utility>
#include <vector>

#include <js/PropertyAndElement.h>  // JS_DefineProperty
#include <js/friend/StackLimits.h>  // js::AutoCheckRecursionLimit

#include "manual/js_manual_conversions.h"

namespace {

// One key of a conversion: a number or integer, or a value rooted by the caller (read when the
// key is defined, so a value moved by a collection in between is read where it is now).
struct Key {
  Key(const char* n, JS::Value v) : name(n), primitive(v) {}
  // Only the root's address is kept and read when the key is defined, so a value moved by a
  // collection while other keys are built is read at its current place.
  Key(const char* n, const JS::RootedValue& v) : name(n), rooted(v.address()) {}
  const char* name;
  JS::Value primitive;
  // Null means the key uses primitive.
  const JS::Value* rooted = nullptr;
};

// A float widens to a double exactly, so the script sees the stored value unchanged.
JS::Value number(float f) { return JS::NumberValue(static_cast<double>(f)); }
JS::Value integer(int i) { return JS::Int32Value(i); }

// The new object with the keys defined in order; null when anything fails.
JS::Value makeObject(JSContext* cx, std::initializer_list<Key> keys) {
  JS::RootedObject obj(cx, JS_NewPlainObject(cx));
  if (!obj) return JS::NullValue();
  JS::RootedValue value(cx);
  for (const Key& key : keys) {
    // Copied into a rooted value so each define gets a handle.
    value = key.rooted ? *key.rooted : key.primitive;
    // Stops at the first failed definition; the part-filled object is dropped.
    if (!JS_DefineProperty(cx, obj, key.name, value, JSPROP_ENUMERATE | JSPROP_PERMANENT)) return JS::NullValue();
  }
  return JS::ObjectValue(*obj);
}

// A null name never counts as the root bone.
bool isRoot(const char* name) { return name && std::strcmp(name, "root") == 0; }

// The nested records are converted before the keys are written, each result rooted while the
// next ones are made.
JS::Value boneData(JSContext* cx, spBoneData* v) {
  if (!v) return JS::NullValue();
  js::AutoCheckRecursionLimit recursion(cx);
  // A very deep parent chain fails with null rather than exhausting the native stack.
  if (!recursion.check(cx)) return JS::NullValue();
  JS::RootedValue parent(cx);
  // The chain stops at the bone named "root" even if it has a parent; a non-root record without a
  // parent leaves "parent" undefined, its rooted default.
  if (!isRoot(v->name) && v->parent) {
    parent = boneData(cx, v->parent);
    // A failed ancestor fails this record too, so one bad link nulls the whole chain.
    if (parent.isNull()) return JS::NullValue();
  }
  JS::RootedValue name(cx, c_string_to_jsval(cx, v->name, -1));
  return makeObject(cx, {{"name", name},
                         {"parent", parent},
                         {"length", number(v->length)},
                         {"x", number(v->x)},
                         {"y", number(v->y)},
                         {"rotation", number(v->rotation)},
                         {"scaleX", number(v->scaleX)},
                         {"scaleY", number(v->scaleY)},
                         {"inheritScale", integer(v->inheritScale)},
                         {"inheritRotation", integer(v->inheritRotation)}});
}

JS::Value bone(JSContext* cx, spBone* v) {
  if (!v) return JS::NullValue();
  js::AutoCheckRecursionLimit recursion(cx);
  if (!recursion.check(cx)) return JS::NullValue();
  JS::RootedValue parent(cx);
  // The root test reads the bone's data name, so a bone without data still follows its parent.
  if (!(v->data && isRoot(v->data->name)) && v->parent) {
    parent = bone(cx, v->parent);
    if (parent.isNull()) return JS::NullValue();
  }
  // A bone without data converts to null here even though its parent was already converted.
  // Objects are not shared: each bone converts its own data and parent chain anew.
  JS::RootedValue data(cx, boneData(cx, v->data));
  if (data.isNull()) return JS::NullValue();
  return makeObject(cx, {{"data", data},
                         {"parent", parent},
                         {"x", number(v->x)},
                         {"y", number(v->y)},
                         {"rotation", number(v->rotation)},
                         {"scaleX", number(v->scaleX)},
                         {"scaleY", number(v->scaleY)},
                         {"m00", number(v->m00)},
                         {"m01", number(v->m01)},
                         {"worldX", number(v->worldX)},
                         {"m10", number(v->m10)},
                         {"m11", number(v->m11)},
                         {"worldY", number(v->worldY)},
                         {"worldRotation", number(v->worldRotation)},
                         {"worldScaleX", number(v->worldScaleX)},
                         {"worldScaleY", number(v->worldScaleY)}});
}

JS::Value trackEntry(JSContext* cx, spTrackEntry* v, std::vector<const spTrackEntry*>* seen) {
  if (!v) return JS::NullValue();
  js::AutoCheckRecursionLimit recursion(cx);
  if (!recursion.check(cx)) return JS::NullValue();
  // Pushed before following links and never removed, so any entry already reached in this call is
  // not converted again: with A.next = B and B.previous = A, A's next is B and B's previous is
  // undefined.
  seen->push_back(v);
  auto follow = [&](spTrackEntry* linked, JS::MutableHandleValue out) {
    out.setUndefined();
    if (!linked) return true;
    for (const spTrackEntry* done : *seen)
      if (done == linked) return true;  // converted already in this call
    out.set(trackEntry(cx, linked, seen));
    // A linked entry that fails to convert fails the entry holding it.
    return !out.isNull();
  };
  // An entry with no animation converts to null, since a null animation converts to null.
  JS::RootedValue animation(cx, spine_animation_to_jsval(cx, v->animation));
  if (animation.isNull()) return JS::NullValue();
  JS::RootedValue next(cx), previous(cx);
  // Next is followed before previous, so a chain reached through next marks those entries before
  // previous is tried.
  if (!follow(v->next, &next) || !follow(v->previous, &previous)) return JS::NullValue();
  return makeObject(cx, {{"delay", number(v->delay)},
                         {"time", number(v->time)},
                         {"lastTime", number(v->lastTime)},
                         {"endTime", number(v->endTime)},
                         {"timeScale", number(v->timeScale)},
                         {"mixTime", number(v->mixTime)},
                         {"mixDuration", number(v->mixDuration)},
                         {"animation", animation},
                         {"next", next},
                         {"previous", previous}});
}

}  // namespace

JS::Value spine_bone_to_jsval(JSContext* cx, spBone* v) { return bone(cx, v); }

JS::Value spine_bone_data_to_jsval(JSContext* cx, spBoneData* v) { return boneData(cx, v); }

JS::Value spine_slot_to_jsval(JSContext* cx, spSlot* v) {
  if (!v) return JS::NullValue();
  // Bone and data are required; a missing attachment only leaves "attachment" undefined.
  JS::RootedValue boneValue(cx, bone(cx, v->bone));
  if (boneValue.isNull()) return JS::NullValue();
  JS::RootedValue attachment(cx);
  if (v->attachment) {
    attachment = spine_attachment_to_jsval(cx, v->attachment);
    if (attachment.isNull()) return JS::NullValue();
  }
  JS::RootedValue data(cx, spine_slot_data_to_jsval(cx, v->data));
  if (data.isNull()) return JS::NullValue();
  return makeObject(cx, {{"r", number(v->r)},
                         {"g", number(v->g)},
                         {"b", number(v->b)},
                         {"a", number(v->a)},
                         {"bone", boneValue},
                         {"attachment", attachment},
                         {"data", data}});
}

JS::Value spine_slot_data_to_jsval(JSContext* cx, spSlotData* v) {
  if (!v) return JS::NullValue();
  // The bone data is converted in full again here, including its parent chain.
  JS::RootedValue boneDataValue(cx, boneData(cx, v->boneData));
  if (boneDataValue.isNull()) return JS::NullValue();
  JS::RootedValue name(cx, c_string_to_jsval(cx, v->name, -1));
  JS::RootedValue attachmentName(cx, c_string_to_jsval(cx, v->attachmentName, -1));
  return makeObject(cx, {{"name", name},
                         {"attachmentName", attachmentName},
                         {"r", number(v->r)},
                         {"g", number(v->g)},
                         {"b", number(v->b)},
                         {"a", number(v->a)},
                         {"additiveBlending", integer(v->additiveBlending)},
                         {"boneData", boneDataValue}});
}

JS::Value spine_attachment_to_jsval(JSContext* cx, spAttachment* v) {
  if (!v) return JS::NullValue();
  JS::RootedValue name(cx, c_string_to_jsval(cx, v->name, -1));
  // The type enum is exposed as its integer value.
  return makeObject(cx, {{"name", name}, {"type", integer(static_cast<int>(v->type))}});
}

JS::Value spine_timeline_to_jsval(JSContext* cx, spTimeline* v) {
  if (!v) return JS::NullValue();
  return makeObject(cx, {{"type", integer(static_cast<int>(v->type))}});
}

JS::Value spine_animation_to_jsval(JSContext* cx, spAnimation* v) {
  if (!v) return JS::NullValue();
  // Only the first timeline; an animation without any has no first one to read.
  JS::RootedValue timelines(cx);
  // Count, array and first element are all checked; otherwise "timelines" stays undefined.
  if (v->timelineCount > 0 && v->timelines && v->timelines[0]) {
    timelines = spine_timeline_to_jsval(cx, v->timelines[0]);
    if (timelines.isNull()) return JS::NullValue();
  }
  JS::RootedValue name(cx, c_string_to_jsval(cx, v->name, -1));
  return makeObject(cx, {{"duration", number(v->duration)},
                         {"timelineCount", integer(v->timelineCount)},
                         {"name", name},
                         {"timelines", timelines}});
}

JS::Value spine_animation_state_to_jsval(JSContext* cx, spAnimationState* v) {
  if (!v) return JS::NullValue();
  // Only the time scale and track count are exposed; the tracks themselves are not.
  return makeObject(cx, {{"timeScale", number(v->timeScale)}, {"trackCount", integer(v->trackCount)}});
}

JS::Value spine_event_data_to_jsval(JSContext* cx, spEventData* v) {
  if (!v) return JS::NullValue();
  JS::RootedValue name(cx, c_string_to_jsval(cx, v->name, -1));
  JS::RootedValue stringValue(cx, c_string_to_jsval(cx, v->stringValue, -1));
  return makeObject(cx, {{"name", name},
                         {"intValue", integer(v->intValue)},
                         {"floatValue", number(v->floatValue)},
                         {"stringValue", stringValue}});
}

JS::Value spine_event_to_jsval(JSContext* cx, spEvent* v) {
  if (!v) return JS::NullValue();
  JS::RootedValue data(cx, spine_event_data_to_jsval(cx, v->data));
  if (data.isNull()) return JS::NullValue();
  JS::RootedValue stringValue(cx, c_string_to_jsval(cx, v->stringValue, -1));
  return makeObject(cx, {{"data", data},
                         {"intValue", integer(v->intValue)},
                         {"floatValue", number(v->floatValue)},
                         {"stringValue", stringValue}});
}

JS::Value spine_skeleton_to_jsval(JSContext* cx, spSkeleton* v) {
  if (!v) return JS::NullValue();
  // The flip flags are exposed as integers, not booleans.
  return makeObject(cx, {{"x", number(v->x)},
                         {"y", number(v->y)},
                         {"flipX", integer(v->flipX)},
                         {"flipY", integer(v->flipY)},
                         {"time", number(v->time)},
                         {"boneCount", integer(v->boneCount)},
                         {"slotCount", integer(v->slotCount)}});
}

JS::Value spine_track_entry_to_jsval(JSContext* cx, spTrackEntry* v) {
  // A fresh list per top-level call, so separate conversions do not suppress each other's entries.
  std::vector<const spTrackEntry*> seen;
  return trackEntry(cx, v, &seen);
}
