/*
 * Implements a small skeletal-animation runtime. It parses a JSON skeleton description into
 * spSkeletonData, whose Storage owns every bone, slot, attachment, event, timeline, animation and
 * interned string, while the data's public arrays point into it. It builds per-instance skeletons
 * of bones and slots from that data and computes their world transforms, and it applies
 * animations' keyframe timelines to a skeleton. An animation state keeps numbered tracks, each
 * holding a current entry, an optional previous entry being mixed from, and a queue linked through
 * next. Start, end, complete and event go to one listener; entries disposed while it runs wait in
 * a list until the outermost dispatching call ends.
 */
#include "engine/spine/spine.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <deque>

#include <rapidjson/document.h>

#include "engine/JsonReading.h"

namespace {

// Used to turn the degree rotations of bones into radians.
constexpr float kPi = 3.14159265358979323846f;
// Tracks a state may have: a track index comes from scripts, and each index below it costs a slot.
constexpr int kMaxTracks = 256;

}  // namespace

// Each owning vector of unique_ptrs has a parallel raw-pointer vector whose data() is what the
// public arrays expose. The public pointer is refreshed after every push_back, because growth can
// move the array.
struct spSkeletonData::Storage {
  std::deque<std::string> strings;  // a deque: c_str() of an element never moves
  std::vector<std::unique_ptr<spBoneData>> bones;
  std::vector<spBoneData*> bonePtrs;
  std::vector<std::unique_ptr<spSlotData>> slots;
  std::vector<spSlotData*> slotPtrs;
  std::vector<std::vector<std::unique_ptr<spAttachment>>> attachments;  // per slot
  std::vector<std::unique_ptr<spEventData>> events;
  std::vector<spEventData*> eventPtrs;
  // The spEvent instances that event keyframes point to through frame.event.
  std::vector<std::unique_ptr<spEvent>> timelineEvents;
  std::vector<std::unique_ptr<spTimeline>> timelines;
  std::vector<std::unique_ptr<spAnimation>> animations;
  std::vector<spAnimation*> animationPtrs;
  // One timeline list per animation, and animation->timelines points into an inner vector. When
  // the outer vector grows it moves the inner vectors, but their heap buffers stay in place, so
  // those pointers stay valid.
  std::vector<std::vector<spTimeline*>> animationTimelines;

  // Copies the string into the deque. The returned pointer lasts as long as the data, since
  // push_back on a deque does not relocate existing elements.
  const char* intern(const std::string& s) {
    strings.push_back(s);
    return strings.back().c_str();
  }
};

// All parsed objects are freed through Storage when the data is deleted.
spSkeletonData::spSkeletonData() : storage(std::make_unique<Storage>()) {}
spSkeletonData::~spSkeletonData() = default;

// ---------------------------------------------------------------------------------------------
// Reading the JSON description

namespace {

using Value = rapidjson::Value;

// State for one parse. Each read step returns false on the first problem, and error keeps that
// problem's message.
struct Reader {
  spSkeletonData* data;
  float scale;
  std::string error;

  // Only the first message is kept, so failures reported on the way back up do not overwrite the
  // cause. It always returns false, so callers can return it directly.
  bool fail(const std::string& why) {
    if (error.empty()) error = why;
    return false;
  }
  // A missing key gives the fallback. A non-number, a non-finite value, or a magnitude above 1e30
  // is an error, so 1e31 fails while 1e30 is accepted, and the float conversion stays finite.
  bool number(const Value& obj, const char* key, float* out, float fallback) {
    auto it = obj.FindMember(key);
    if (it == obj.MemberEnd()) {
      *out = fallback;
      return true;
    }
    if (!it->value.IsNumber()) return fail(std::string("\"") + key + "\" is not a number");
    const double d = it->value.GetDouble();
    if (!std::isfinite(d) || std::fabs(d) > 1e30) return fail(std::string("\"") + key + "\" is out of range");
    *out = static_cast<float>(d);
    return true;
  }
  // A missing key gives the fallback. A value that rapidjson does not hold as an int is rejected,
  // including values outside int range.
  bool integer(const Value& obj, const char* key, int* out, int fallback) {
    auto it = obj.FindMember(key);
    if (it == obj.MemberEnd()) {
      *out = fallback;
      return true;
    }
    if (!it->value.IsInt()) return fail(std::string("\"") + key + "\" is not an integer");
    *out = it->value.GetInt();
    return true;
  }
  // Booleans are stored as 1 or 0 because the data fields are ints.
  bool flag(const Value& obj, const char* key, int* out, int fallback) {
    auto it = obj.FindMember(key);
    if (it == obj.MemberEnd()) {
      *out = fallback;
      return true;
    }
    if (!it->value.IsBool()) return fail(std::string("\"") + key + "\" is not a boolean");
    *out = it->value.GetBool() ? 1 : 0;
    return true;
  }
  // A text member: absent gives null (when allowed), anything but a string is an error.
  bool text(const Value& obj, const char* key, const char** out, bool required) {
    // An optional member may be absent or null and then gives null. A required member that is null
    // falls through to the string check and fails there. The string is copied with its stored
    // length and interned, so it outlives the JSON document.
    auto it = obj.FindMember(key);
    if (it == obj.MemberEnd() || (!required && it->value.IsNull())) {
      *out = nullptr;
      return required ? fail(std::string("missing \"") + key + "\"") : true;
    }
    if (!it->value.IsString()) return fail(std::string("\"") + key + "\" is not a string");
    *out = data->storage->intern(std::string(it->value.GetString(), it->value.GetStringLength()));
    return true;
  }

  // Bones keep file order, and index 0 becomes the skeleton root. Duplicate names are rejected,
  // and so is a parent that has not appeared earlier. Scale applies to length and position only,
  // not to rotation or bone scale.
  bool readBones(const Value& bones) {
    if (!bones.IsArray() || bones.Empty()) return fail("\"bones\" must be a non-empty array");
    for (const Value& b : bones.GetArray()) {
      if (!b.IsObject()) return fail("a bone is not an object");
      auto bone = std::make_unique<spBoneData>();
      const char* parent = nullptr;
      if (!text(b, "name", &bone->name, true) || !text(b, "parent", &parent, false)) return false;
      // The duplicate check is a linear search over the bones read so far.
      if (spSkeletonData_findBone(data, bone->name)) return fail(std::string("bone \"") + bone->name + "\" twice");
      // Parents come first, so the chain always ends at a bone without one.
      if (parent && !(bone->parent = spSkeletonData_findBone(data, parent)))
        return fail(std::string("unknown parent \"") + parent + "\"");
      // Defaults: length, x, y and rotation are 0, the scales are 1, and both inherit flags are
      // on.
      if (!number(b, "length", &bone->length, 0) || !number(b, "x", &bone->x, 0) || !number(b, "y", &bone->y, 0) ||
          !number(b, "rotation", &bone->rotation, 0) || !number(b, "scaleX", &bone->scaleX, 1) ||
          !number(b, "scaleY", &bone->scaleY, 1) || !flag(b, "inheritScale", &bone->inheritScale, 1) ||
          !flag(b, "inheritRotation", &bone->inheritRotation, 1))
        return false;
      bone->length *= scale;
      bone->x *= scale;
      bone->y *= scale;
      // The raw pointer is taken before ownership moves into the owning vector.
      data->storage->bonePtrs.push_back(bone.get());
      data->storage->bones.push_back(std::move(bone));
      data->bones = data->storage->bonePtrs.data();
      data->boneCount = static_cast<int>(data->storage->bonePtrs.size());
    }
    return true;
  }

  // An absent color leaves the slot's default color. Example: "ff8000ff" gives r 1, g 128/255,
  // about 0.502, b 0 and a 1, in that rgba order.
  bool readColor(const Value& s, spSlotData* slot) {
    const char* color = nullptr;
    if (!text(s, "color", &color, false)) return false;
    if (!color) return true;
    // Length 8 together with a hex prefix of length 8 means exactly eight hex digits and nothing
    // else.
    if (std::strlen(color) != 8 || std::strspn(color, "0123456789abcdefABCDEF") != 8)
      return fail("\"color\" must be 8 hex digits");
    float* parts[4] = {&slot->r, &slot->g, &slot->b, &slot->a};
    for (int i = 0; i < 4; ++i) {
      char two[3] = {color[i * 2], color[i * 2 + 1], 0};
      *parts[i] = static_cast<float>(std::strtol(two, nullptr, 16)) / 255.f;
    }
    return true;
  }

  // Optional section. Each slot names a bone that must already be read, which is why bones come
  // first. Duplicate slot names are rejected.
  bool readSlots(const Value* slots) {
    if (!slots) return true;
    if (!slots->IsArray()) return fail("\"slots\" must be an array");
    for (const Value& s : slots->GetArray()) {
      if (!s.IsObject()) return fail("a slot is not an object");
      auto slot = std::make_unique<spSlotData>();
      const char* bone = nullptr;
      if (!text(s, "name", &slot->name, true) || !text(s, "bone", &bone, true) ||
          !text(s, "attachment", &slot->attachmentName, false) || !flag(s, "additive", &slot->additiveBlending, 0) ||
          !readColor(s, slot.get()))
        return false;
      if (spSkeletonData_findSlot(data, slot->name)) return fail(std::string("slot \"") + slot->name + "\" twice");
      if (!(slot->boneData = spSkeletonData_findBone(data, bone))) return fail(std::string("unknown bone \"") + bone + "\"");
      data->storage->slotPtrs.push_back(slot.get());
      data->storage->slots.push_back(std::move(slot));
      // Gives every slot an attachment list at the same index, even if it has no attachments, so a
      // slot index can always index it.
      data->storage->attachments.emplace_back();
      data->slots = data->storage->slotPtrs.data();
      data->slotCount = static_cast<int>(data->storage->slotPtrs.size());
    }
    return true;
  }

  // Keyed by slot name, then by attachment name. Only the name and type are kept, and a missing
  // type means region. Duplicate attachment names in one slot are not rejected; lookups return the
  // first.
  bool readAttachments(const Value* attachments) {
    if (!attachments) return true;
    if (!attachments->IsObject()) return fail("\"attachments\" must be an object");
    for (const auto& perSlot : attachments->GetObject()) {
      const int slotIndex = spSkeletonData_findSlotIndex(data, perSlot.name.GetString());
      if (slotIndex < 0) return fail(std::string("attachments for unknown slot \"") + perSlot.name.GetString() + "\"");
      if (!perSlot.value.IsObject()) return fail("a slot's attachments are not an object");
      for (const auto& a : perSlot.value.GetObject()) {
        if (!a.value.IsObject()) return fail("an attachment is not an object");
        auto attachment = std::make_unique<spAttachment>();
        attachment->name = data->storage->intern(a.name.GetString());
        const char* type = nullptr;
        if (!text(a.value, "type", &type, false)) return false;
        if (!type || std::strcmp(type, "region") == 0) {
          attachment->type = SP_ATTACHMENT_REGION;
        } else if (std::strcmp(type, "boundingbox") == 0) {
          attachment->type = SP_ATTACHMENT_BOUNDING_BOX;
        } else if (std::strcmp(type, "mesh") == 0) {
          attachment->type = SP_ATTACHMENT_MESH;
        } else {
          return fail(std::string("unknown attachment type \"") + type + "\"");
        }
        data->storage->attachments[static_cast<std::size_t>(slotIndex)].push_back(std::move(attachment));
      }
    }
    return true;
  }

  // Keyed by event name. The defaults are int 0, float 0 and no string. Duplicate names are not
  // checked; lookups find the first.
  bool readEvents(const Value* events) {
    if (!events) return true;
    if (!events->IsObject()) return fail("\"events\" must be an object");
    for (const auto& e : events->GetObject()) {
      if (!e.value.IsObject()) return fail("an event is not an object");
      auto event = std::make_unique<spEventData>();
      event->name = data->storage->intern(e.name.GetString());
      if (!integer(e.value, "int", &event->intValue, 0) || !number(e.value, "float", &event->floatValue, 0) ||
          !text(e.value, "string", &event->stringValue, false))
        return false;
      data->storage->eventPtrs.push_back(event.get());
      data->storage->events.push_back(std::move(event));
      data->events = data->storage->eventPtrs.data();
      data->eventCount = static_cast<int>(data->storage->eventPtrs.size());
    }
    return true;
  }

  // Keyframes: an array of objects with "time" and the values the type needs, sorted by time.
  bool readFrames(const Value& frames, spTimeline* timeline, float* duration) {
    if (!frames.IsArray() || frames.Empty()) return fail("keyframes must be a non-empty array");
    for (const Value& f : frames.GetArray()) {
      if (!f.IsObject()) return fail("a keyframe is not an object");
      spTimeline::Frame frame;
      if (!number(f, "time", &frame.time, 0)) return false;
      if (frame.time < 0) return fail("a keyframe time is negative");
      if (!timeline->frames.empty() && frame.time < timeline->frames.back().time)
        return fail("keyframes are not sorted by time");
      bool ok = true;
      switch (timeline->type) {
        case SP_TIMELINE_ROTATE:
          ok = number(f, "angle", &frame.value1, 0);
          break;
        case SP_TIMELINE_TRANSLATE:
          ok = number(f, "x", &frame.value1, 0) && number(f, "y", &frame.value2, 0);
          // Translation keys are scaled like bone positions. On a failed read the value is
          // discarded anyway.
          frame.value1 *= scale;
          frame.value2 *= scale;
          break;
        case SP_TIMELINE_SCALE:
          ok = number(f, "x", &frame.value1, 1) && number(f, "y", &frame.value2, 1);
          break;
        case SP_TIMELINE_ATTACHMENT:
          // An absent or null name is allowed, and applying that key leaves the slot with no
          // attachment.
          ok = text(f, "name", &frame.name, false);
          break;
        // The event must already be declared in the events section. Missing int and float values
        // default to the declared event's values. The keyframe's spEvent is owned by
        // timelineEvents.
        case SP_TIMELINE_EVENT: {
          const char* name = nullptr;
          if (!text(f, "name", &name, true)) return false;
          spEventData* eventData = spSkeletonData_findEvent(data, name);
          if (!eventData) return fail(std::string("unknown event \"") + name + "\"");
          auto event = std::make_unique<spEvent>();
          event->data = eventData;
          ok = integer(f, "int", &event->intValue, eventData->intValue) &&
               number(f, "float", &event->floatValue, eventData->floatValue) &&
               text(f, "string", &event->stringValue, false);
          // An omitted string falls back to the declared event's string.
          if (!event->stringValue) event->stringValue = eventData->stringValue;
          frame.event = event.get();
          data->storage->timelineEvents.push_back(std::move(event));
          break;
        }
      }
      if (!ok) return false;
      *duration = std::max(*duration, frame.time);
      timeline->frames.push_back(frame);
    }
    return true;
  }

  // Storage owns the timeline, and the animation's list only gets its pointer.
  spTimeline* newTimeline(spTimelineType type, std::vector<spTimeline*>* list) {
    auto timeline = std::make_unique<spTimeline>();
    timeline->type = type;
    list->push_back(timeline.get());
    data->storage->timelines.push_back(std::move(timeline));
    return list->back();
  }

  // Timelines are stored in the order bones, slots, events, and they are applied in that order.
  // Duration is the latest key time across all of them, so an animation with no timelines has
  // duration 0. On failure, what was already stored is freed along with the whole data by
  // spSkeletonData_readJson.
  bool readAnimation(const char* name, const Value& a) {
    if (!a.IsObject()) return fail("an animation is not an object");
    auto animation = std::make_unique<spAnimation>();
    animation->name = data->storage->intern(name);
    std::vector<spTimeline*> list;
    float duration = 0;
    auto bones = a.FindMember("bones");
    if (bones != a.MemberEnd()) {
      if (!bones->value.IsObject()) return fail("an animation's \"bones\" is not an object");
      for (const auto& perBone : bones->value.GetObject()) {
        const int boneIndex = spSkeletonData_findBoneIndex(data, perBone.name.GetString());
        if (boneIndex < 0) return fail(std::string("animation of unknown bone \"") + perBone.name.GetString() + "\"");
        if (!perBone.value.IsObject()) return fail("a bone's timelines are not an object");
        for (const auto& t : perBone.value.GetObject()) {
          spTimelineType type;
          const std::string kind = t.name.GetString();
          if (kind == "rotate") {
            type = SP_TIMELINE_ROTATE;
          } else if (kind == "translate") {
            type = SP_TIMELINE_TRANSLATE;
          } else if (kind == "scale") {
            type = SP_TIMELINE_SCALE;
          } else {
            return fail("unknown bone timeline \"" + kind + "\"");
          }
          spTimeline* timeline = newTimeline(type, &list);
          timeline->boneIndex = boneIndex;
          if (!readFrames(t.value, timeline, &duration)) return false;
        }
      }
    }
    auto slots = a.FindMember("slots");
    if (slots != a.MemberEnd()) {
      if (!slots->value.IsObject()) return fail("an animation's \"slots\" is not an object");
      for (const auto& perSlot : slots->value.GetObject()) {
        const int slotIndex = spSkeletonData_findSlotIndex(data, perSlot.name.GetString());
        if (slotIndex < 0) return fail(std::string("animation of unknown slot \"") + perSlot.name.GetString() + "\"");
        if (!perSlot.value.IsObject()) return fail("a slot's timelines are not an object");
        for (const auto& t : perSlot.value.GetObject()) {
          if (std::string(t.name.GetString()) != "attachment")
            return fail(std::string("unknown slot timeline \"") + t.name.GetString() + "\"");
          spTimeline* timeline = newTimeline(SP_TIMELINE_ATTACHMENT, &list);
          timeline->slotIndex = slotIndex;
          if (!readFrames(t.value, timeline, &duration)) return false;
        }
      }
    }
    auto events = a.FindMember("events");
    if (events != a.MemberEnd()) {
      spTimeline* timeline = newTimeline(SP_TIMELINE_EVENT, &list);
      if (!readFrames(events->value, timeline, &duration)) return false;
    }
    // The list is moved into storage before its data() pointer is taken, so the pointer refers to
    // the stored copy.
    data->storage->animationTimelines.push_back(std::move(list));
    std::vector<spTimeline*>& stored = data->storage->animationTimelines.back();
    animation->timelineCount = static_cast<int>(stored.size());
    // With no timelines, the pointer is null and the count is 0.
    animation->timelines = stored.empty() ? nullptr : stored.data();
    animation->duration = duration;
    data->storage->animationPtrs.push_back(animation.get());
    data->storage->animations.push_back(std::move(animation));
    data->animations = data->storage->animationPtrs.data();
    data->animationCount = static_cast<int>(data->storage->animationPtrs.size());
    return true;
  }

  // Section order matters. Slots look up bones, and attachments and animations look up slots.
  // Event keyframes look up events, so events must be read before animations.
  bool read(const std::string& json) {
    rapidjson::Document doc;
    if (!engine2d::parseJsonBounded(doc, json.data(), json.size()))
      return fail(engine2d::jsonNestingWithin(json.data(), json.size())
                      ? std::string("not valid JSON")
                      : "nested deeper than " + std::to_string(engine2d::kMaxJsonDepth) + " levels");
    if (!doc.IsObject()) return fail("the description is not an object");
    // Null for an absent member, which the optional sections treat as empty.
    auto member = [&doc](const char* key) -> const Value* {
      auto it = doc.FindMember(key);
      return it == doc.MemberEnd() ? nullptr : &it->value;
    };
    const Value* bones = member("bones");
    if (!bones) return fail("missing \"bones\"");
    if (!readBones(*bones) || !readSlots(member("slots")) || !readAttachments(member("attachments")) ||
        !readEvents(member("events")))
      return false;
    if (const Value* animations = member("animations")) {
      if (!animations->IsObject()) return fail("\"animations\" must be an object");
      for (const auto& a : animations->GetObject())
        if (!readAnimation(a.name.GetString(), a.value)) return false;
    }
    return true;
  }
};

}  // namespace

// The unique_ptr frees partial data when the read fails. The error is written only on failure. On
// success the caller owns the data and frees it with spSkeletonData_dispose.
spSkeletonData* spSkeletonData_readJson(const std::string& json, float scale, std::string* error) {
  auto data = std::make_unique<spSkeletonData>();
  Reader reader{data.get(), scale, {}};
  if (!reader.read(json)) {
    if (error) *error = reader.error;
    return nullptr;
  }
  return data.release();
}

void spSkeletonData_dispose(spSkeletonData* data) { delete data; }

// All lookups below are linear strcmp scans. A null name finds nothing, because the loop condition
// checks name first.
spBoneData* spSkeletonData_findBone(const spSkeletonData* data, const char* name) {
  const int i = spSkeletonData_findBoneIndex(data, name);
  return i < 0 ? nullptr : data->bones[i];
}
int spSkeletonData_findBoneIndex(const spSkeletonData* data, const char* name) {
  for (int i = 0; name && i < data->boneCount; ++i)
    if (std::strcmp(data->bones[i]->name, name) == 0) return i;
  return -1;
}
spSlotData* spSkeletonData_findSlot(const spSkeletonData* data, const char* name) {
  const int i = spSkeletonData_findSlotIndex(data, name);
  return i < 0 ? nullptr : data->slots[i];
}
int spSkeletonData_findSlotIndex(const spSkeletonData* data, const char* name) {
  for (int i = 0; name && i < data->slotCount; ++i)
    if (std::strcmp(data->slots[i]->name, name) == 0) return i;
  return -1;
}
spEventData* spSkeletonData_findEvent(const spSkeletonData* data, const char* name) {
  for (int i = 0; name && i < data->eventCount; ++i)
    if (std::strcmp(data->events[i]->name, name) == 0) return data->events[i];
  return nullptr;
}
spAnimation* spSkeletonData_findAnimation(const spSkeletonData* data, const char* name) {
  for (int i = 0; name && i < data->animationCount; ++i)
    if (std::strcmp(data->animations[i]->name, name) == 0) return data->animations[i];
  return nullptr;
}
// Null for a null name or a slot index out of range, which includes the -1 from a failed slot
// lookup.
spAttachment* spSkeletonData_getAttachment(const spSkeletonData* data, int slotIndex, const char* name) {
  if (!name || slotIndex < 0 || slotIndex >= data->slotCount) return nullptr;
  for (const auto& attachment : data->storage->attachments[static_cast<std::size_t>(slotIndex)])
    if (std::strcmp(attachment->name, name) == 0) return attachment.get();
  return nullptr;
}

// ---------------------------------------------------------------------------------------------
// Skeleton

spSkeleton* spSkeleton_create(spSkeletonData* data) {
  // Bones are created in data order and resolve their parent by index into the array being filled.
  // Slots are bound to their bone's instance. The skeleton only points at the data, so the data
  // must outlive it and is not freed by spSkeleton_dispose.
  auto* skeleton = new spSkeleton();
  skeleton->data = data;
  skeleton->boneCount = data->boneCount;
  skeleton->bones = new spBone*[static_cast<std::size_t>(data->boneCount)];
  for (int i = 0; i < data->boneCount; ++i) {
    auto* bone = new spBone();
    bone->data = data->bones[i];
    // The parent is found by name in the data to get its index, which also indexes the instance
    // array.
    const int parent = bone->data->parent ? spSkeletonData_findBoneIndex(data, bone->data->parent->name) : -1;
    bone->parent = parent >= 0 ? skeleton->bones[parent] : nullptr;  // parents come first
    skeleton->bones[i] = bone;
  }
  // Parsed data always has at least one bone, but data with none gives a null root.
  skeleton->root = data->boneCount > 0 ? skeleton->bones[0] : nullptr;
  skeleton->slotCount = data->slotCount;
  skeleton->slots = new spSlot*[static_cast<std::size_t>(data->slotCount)];
  for (int i = 0; i < data->slotCount; ++i) {
    auto* slot = new spSlot();
    slot->data = data->slots[i];
    // Parsing guarantees that the slot's bone exists, so the index is never -1 for parsed data.
    slot->bone = skeleton->bones[spSkeletonData_findBoneIndex(data, slot->data->boneData->name)];
    skeleton->slots[i] = slot;
  }
  spSkeleton_setToSetupPose(skeleton);
  spSkeleton_updateWorldTransform(skeleton);
  return skeleton;
}

// A null skeleton is ignored, and the data is left untouched.
void spSkeleton_dispose(spSkeleton* skeleton) {
  if (!skeleton) return;
  for (int i = 0; i < skeleton->boneCount; ++i) delete skeleton->bones[i];
  for (int i = 0; i < skeleton->slotCount; ++i) delete skeleton->slots[i];
  delete[] skeleton->bones;
  delete[] skeleton->slots;
  delete skeleton;
}

// Only the skeleton clock advances; nothing in this file reads it.
void spSkeleton_update(spSkeleton* skeleton, float delta) { skeleton->time += delta; }

// Bones are visited in array order, so each parent's world values are ready before its children.
// Example: a parent at world (10, 0) with world rotation 90 and scale 1 has m00 0, m01 -1, m10 1,
// m11 0. A child at local (5, 0) then lands at world (10, 5).
void spSkeleton_updateWorldTransform(spSkeleton* skeleton) {
  for (int i = 0; i < skeleton->boneCount; ++i) {
    spBone* bone = skeleton->bones[i];
    const spBone* parent = bone->parent;
    if (parent) {
      bone->worldX = bone->x * parent->m00 + bone->y * parent->m01 + parent->worldX;
      bone->worldY = bone->x * parent->m10 + bone->y * parent->m11 + parent->worldY;
      bone->worldScaleX = bone->data->inheritScale ? parent->worldScaleX * bone->scaleX : bone->scaleX;
      bone->worldScaleY = bone->data->inheritScale ? parent->worldScaleY * bone->scaleY : bone->scaleY;
      bone->worldRotation = bone->data->inheritRotation ? parent->worldRotation + bone->rotation : bone->rotation;
    } else {
      // The flip negates only the root's position. Children inherit scale and rotation values
      // rather than the matrix, so each bone flips its own matrix below.
      bone->worldX = skeleton->flipX ? -bone->x : bone->x;
      bone->worldY = skeleton->flipY ? -bone->y : bone->y;
      bone->worldScaleX = bone->scaleX;
      bone->worldScaleY = bone->scaleY;
      bone->worldRotation = bone->rotation;
    }
    const float radians = bone->worldRotation * kPi / 180.f;
    const float c = std::cos(radians), s = std::sin(radians);
    bone->m00 = c * bone->worldScaleX;
    bone->m10 = s * bone->worldScaleX;
    bone->m01 = -s * bone->worldScaleY;
    bone->m11 = c * bone->worldScaleY;
    if (skeleton->flipX) {
      bone->m00 = -bone->m00;
      bone->m01 = -bone->m01;
    }
    if (skeleton->flipY) {
      bone->m10 = -bone->m10;
      bone->m11 = -bone->m11;
    }
  }
}

// Bones first, then slots. World transforms are not recomputed here.
void spSkeleton_setToSetupPose(spSkeleton* skeleton) {
  spSkeleton_setBonesToSetupPose(skeleton);
  spSkeleton_setSlotsToSetupPose(skeleton);
}

void spSkeleton_setBonesToSetupPose(spSkeleton* skeleton) {
  for (int i = 0; i < skeleton->boneCount; ++i) {
    spBone* bone = skeleton->bones[i];
    bone->x = bone->data->x;
    bone->y = bone->data->y;
    bone->rotation = bone->data->rotation;
    bone->scaleX = bone->data->scaleX;
    bone->scaleY = bone->data->scaleY;
  }
}

// Each slot gets its setup attachment, or none when the slot has no setup attachment name.
void spSkeleton_setSlotsToSetupPose(spSkeleton* skeleton) {
  for (int i = 0; i < skeleton->slotCount; ++i) {
    spSlot* slot = skeleton->slots[i];
    slot->r = slot->data->r;
    slot->g = slot->data->g;
    slot->b = slot->data->b;
    slot->a = slot->data->a;
    slot->attachment = spSkeletonData_getAttachment(skeleton->data, i, slot->data->attachmentName);
  }
}

spBone* spSkeleton_findBone(const spSkeleton* skeleton, const char* name) {
  const int i = spSkeletonData_findBoneIndex(skeleton->data, name);
  return i < 0 ? nullptr : skeleton->bones[i];
}

spSlot* spSkeleton_findSlot(const spSkeleton* skeleton, const char* name) {
  const int i = spSkeletonData_findSlotIndex(skeleton->data, name);
  return i < 0 ? nullptr : skeleton->slots[i];
}

// An unknown slot yields -1, which spSkeletonData_getAttachment turns into null.
spAttachment* spSkeleton_getAttachmentForSlotName(const spSkeleton* skeleton, const char* slotName,
                                                  const char* attachmentName) {
  return spSkeletonData_getAttachment(skeleton->data, spSkeletonData_findSlotIndex(skeleton->data, slotName),
                                      attachmentName);
}

// A null attachment name clears the slot. An unknown slot, or an attachment name the slot lacks,
// returns false and leaves the slot unchanged.
bool spSkeleton_setAttachment(spSkeleton* skeleton, const char* slotName, const char* attachmentName) {
  const int i = spSkeletonData_findSlotIndex(skeleton->data, slotName);
  if (i < 0) return false;
  if (!attachmentName) {
    skeleton->slots[i]->attachment = nullptr;
    return true;
  }
  spAttachment* attachment = spSkeletonData_getAttachment(skeleton->data, i, attachmentName);
  if (!attachment) return false;
  skeleton->slots[i]->attachment = attachment;
  return true;
}

// ---------------------------------------------------------------------------------------------
// Animations

namespace {

// Index of the last frame at or before time; -1 before the first.
int frameAt(const spTimeline& timeline, float time) {
  // A linear scan that relies on sorted frames. Example: frames at 0, 1 and 2 give index 1 for
  // time 1.5, 2 for time 5 and -1 for time -0.1.
  int index = -1;
  for (std::size_t i = 0; i < timeline.frames.size() && timeline.frames[i].time <= time; ++i)
    index = static_cast<int>(i);
  return index;
}

// The two values at time, interpolated linearly between the frames around it.
void valuesAt(const spTimeline& timeline, int index, float time, float* v1, float* v2) {
  // index must be 0 or more. Past the last frame its values hold. Example: frames (0, 0) and (1,
  // 100) give 25 at time 0.25. The span check guards against dividing by zero.
  const spTimeline::Frame& a = timeline.frames[static_cast<std::size_t>(index)];
  if (static_cast<std::size_t>(index) + 1 >= timeline.frames.size()) {
    *v1 = a.value1;
    *v2 = a.value2;
    return;
  }
  const spTimeline::Frame& b = timeline.frames[static_cast<std::size_t>(index) + 1];
  const float span = b.time - a.time;
  const float t = span > 0 ? (time - a.time) / span : 1.f;
  *v1 = a.value1 + (b.value1 - a.value1) * t;
  *v2 = a.value2 + (b.value2 - a.value2) * t;
}

// Events whose frame lies after lastTime and at or before time; a time below lastTime has
// wrapped round a loop, so the frames after lastTime come first.
void fireEvents(const spTimeline& timeline, float lastTime, float time, std::vector<spEvent*>* events) {
  // A null list means events are not collected, as when posing the previous entry of a mix.
  // Example of a wrap: lastTime 0.9 and time 0.1 fire keys at 0.95 first, then at 0.05. Setting
  // lastTime to -1 lets a key at exactly 0 fire after the wrap.
  if (!events) return;
  if (lastTime > time) {
    for (const auto& frame : timeline.frames)
      if (frame.time > lastTime) events->push_back(frame.event);
    lastTime = -1;
  }
  for (const auto& frame : timeline.frames)
    if (frame.time > lastTime && frame.time <= time) events->push_back(frame.event);
}

void applyTimeline(const spTimeline& timeline, spSkeleton* skeleton, float lastTime, float time,
                   std::vector<spEvent*>* events, float alpha) {
  // Event timelines work from the time window rather than the frame at one time.
  if (timeline.type == SP_TIMELINE_EVENT) {
    fireEvents(timeline, lastTime, time, events);
    return;
  }
  const int index = frameAt(timeline, time);
  if (index < 0) return;  // before the first frame
  // Attachments switch by step, with no interpolation, to the name of the last key reached.
  if (timeline.type == SP_TIMELINE_ATTACHMENT) {
    if (timeline.slotIndex < 0 || timeline.slotIndex >= skeleton->slotCount) return;
    skeleton->slots[timeline.slotIndex]->attachment = spSkeletonData_getAttachment(
        skeleton->data, timeline.slotIndex, timeline.frames[static_cast<std::size_t>(index)].name);
    return;
  }
  // The bone or slot index is checked against the skeleton.
  if (timeline.boneIndex < 0 || timeline.boneIndex >= skeleton->boneCount) return;
  spBone* bone = skeleton->bones[timeline.boneIndex];
  float v1, v2;
  valuesAt(timeline, index, time, &v1, &v2);
  switch (timeline.type) {
    case SP_TIMELINE_ROTATE: {
      // Rotation keys are offsets from the setup rotation. Example: setup 0, key 350 and current
      // 10 give amount 340, which the remainder turns into -20. With alpha 1 the result is -10,
      // the same angle as 350.
      float amount = bone->data->rotation + v1 - bone->rotation;
      amount = std::remainder(amount, 360.f);  // the short way round
      bone->rotation += amount * alpha;
      break;
    }
    case SP_TIMELINE_TRANSLATE:
      // Translation keys are offsets from the setup position, and scale keys are multipliers of
      // the setup scale. Alpha moves that fraction of the way from the current value, so 0.5 lands
      // halfway.
      bone->x += (bone->data->x + v1 - bone->x) * alpha;
      bone->y += (bone->data->y + v2 - bone->y) * alpha;
      break;
    case SP_TIMELINE_SCALE:
      bone->scaleX += (bone->data->scaleX * v1 - bone->scaleX) * alpha;
      bone->scaleY += (bone->data->scaleY * v2 - bone->scaleY) * alpha;
      break;
    default:
      break;
  }
}

}  // namespace

// A null animation does nothing. Looping animations wrap both times into one cycle. Example:
// duration 2 and time 5 give 1. Zero-length animations are not wrapped.
void spAnimation_apply(const spAnimation* animation, spSkeleton* skeleton, float lastTime, float time, int loop,
                       std::vector<spEvent*>* events, float alpha) {
  if (!animation) return;
  if (loop && animation->duration > 0) {
    time = std::fmod(time, animation->duration);
    if (lastTime > 0) lastTime = std::fmod(lastTime, animation->duration);
  }
  for (int i = 0; i < animation->timelineCount; ++i)
    applyTimeline(*animation->timelines[i], skeleton, lastTime, time, events, alpha);
}

// ---------------------------------------------------------------------------------------------
// Animation state

spAnimationStateData* spAnimationStateData_create(spSkeletonData* skeletonData) {
  // The mix list starts empty, so every pair falls back to defaultMix until set.
  auto* data = new spAnimationStateData();
  data->skeletonData = skeletonData;
  return data;
}

void spAnimationStateData_dispose(spAnimationStateData* data) { delete data; }

// Pairs are matched by pointer identity. Setting the same pair again overwrites its duration.
void spAnimationStateData_setMix(spAnimationStateData* data, const spAnimation* from, const spAnimation* to,
                                 float duration) {
  for (auto& mix : data->mixes) {
    if (mix.from == from && mix.to == to) {
      mix.duration = duration;
      return;
    }
  }
  data->mixes.push_back({from, to, duration});
}

// Returns the pair's duration if set, else defaultMix.
float spAnimationStateData_getMix(const spAnimationStateData* data, const spAnimation* from, const spAnimation* to) {
  for (const auto& mix : data->mixes)
    if (mix.from == from && mix.to == to) return mix.duration;
  return data->defaultMix;
}

spAnimationState* spAnimationState_create(spAnimationStateData* data) {
  auto* state = new spAnimationState();
  state->data = data;
  return state;
}

namespace {

// Nothing is freed while any dispatching call is open. The list is swapped out first, so the
// member is empty while entries are deleted.
void freeDisposed(spAnimationState* state) {
  if (state->dispatching > 0) return;
  std::vector<spTrackEntry*> entries;
  entries.swap(state->disposed);
  for (spTrackEntry* entry : entries) delete entry;
}

// Frees one entry (not its queue); nothing that stays keeps a pointer to it.
void disposeEntry(spAnimationState* state, spTrackEntry* entry) {
  // A neighbour's link is cleared only when it points back at this entry. The entry is queued, and
  // freed at once unless a dispatch is open. Null is ignored.
  if (!entry) return;
  if (entry->previous && entry->previous->next == entry) entry->previous->next = nullptr;
  if (entry->next && entry->next->previous == entry) entry->next->previous = nullptr;
  entry->next = nullptr;
  entry->previous = nullptr;
  state->disposed.push_back(entry);
  freeDisposed(state);
}

// next is read before disposeEntry clears it.
void disposeQueue(spAnimationState* state, spTrackEntry* entry) {
  while (entry) {
    spTrackEntry* next = entry->next;
    disposeEntry(state, entry);
    entry = next;
  }
}

// Returns the current entry when the track exists. Otherwise it grows the array with empty tracks
// and returns null. Example: trackCount 2 and index 5 give six tracks, with 2 to 5 empty. tracks
// is refreshed because resize may move the storage.
spTrackEntry* expandToIndex(spAnimationState* state, int index) {
  if (index < state->trackCount) return state->tracks[index];
  state->trackStorage.resize(static_cast<std::size_t>(index) + 1, nullptr);
  state->tracks = state->trackStorage.data();
  state->trackCount = index + 1;
  return nullptr;
}

void notify(spAnimationState* state, int index, spEventType type, spEvent* event, int loopCount) {
  if (state->listener) state->listener(state, index, type, event, loopCount);
}

// Listeners may change the tracks; entries they dispose are freed when the outermost call ends.
struct Dispatching {
  explicit Dispatching(spAnimationState* s) : state(s) { ++state->dispatching; }
  // Nested guards only decrement; the deferred entries are freed when the outermost guard ends.
  ~Dispatching() {
    --state->dispatching;
    freeDisposed(state);
  }
  spAnimationState* state;
};

// endTime starts as the animation's duration, and 0 without one.
spTrackEntry* newEntry(spAnimationState* state, spAnimation* animation, int loop) {
  auto* entry = new spTrackEntry();
  entry->state = state;
  entry->animation = animation;
  entry->loop = loop;
  entry->endTime = animation ? animation->duration : 0;
  return entry;
}

// Links: entry->previous is the entry it mixes from, and that one's next points back. When the
// current entry is already less than halfway through its own mix, the new entry mixes from the
// older previous and the current entry is disposed; otherwise it mixes from the current entry and
// the old previous goes. Without a mix, both are disposed. Example: mixTime 0.1 of 0.5 is a ratio
// of 0.2, so the new entry mixes from the older previous.
void setCurrent(spAnimationState* state, int index, spTrackEntry* entry) {
  Dispatching guard(state);
  spTrackEntry* current = expandToIndex(state, index);
  if (current) {
    spTrackEntry* previous = current->previous;
    current->previous = nullptr;
    if (previous && previous->next == current) previous->next = nullptr;
    entry->mixDuration = spAnimationStateData_getMix(state->data, current->animation, entry->animation);
    if (entry->mixDuration > 0) {
      entry->mixTime = 0;
      // A mix in progress: mix from whichever of the two is closer.
      if (previous && current->mixDuration > 0 && current->mixTime / current->mixDuration < 0.5f) {
        entry->previous = previous;
        previous->next = entry;
        previous = current;
      } else {
        entry->previous = current;
        current->next = entry;
      }
    } else {
      disposeEntry(state, previous);
      previous = current;
    }
    // If current->next was the new entry but the entry does not mix from current, the link is cut
    // so that disposing current does not unlink the entry.
    if (current->next == entry && entry->previous != current) current->next = nullptr;
    disposeEntry(state, previous);
  }
  state->tracks[index] = entry;
  // END for the replaced entry comes before START, and both come after the track holds the new
  // entry, so listeners see it as current.
  if (current) notify(state, index, SP_ANIMATION_END, nullptr, 0);
  notify(state, index, SP_ANIMATION_START, nullptr, 0);
}

}  // namespace

// A null state is ignored. No END is reported. dispatching is forced to zero so that every pending
// entry, including ones deferred by an open call, is freed before the state goes.
void spAnimationState_dispose(spAnimationState* state) {
  if (!state) return;
  for (int i = 0; i < state->trackCount; ++i) {
    spTrackEntry* current = state->tracks[i];
    if (!current) continue;
    state->tracks[i] = nullptr;
    disposeEntry(state, current->previous);
    disposeQueue(state, current);
  }
  state->dispatching = 0;
  freeDisposed(state);
  delete state;
}

// Deltas scale by the state's time scale, then by each entry's. mixTime advances by the previous
// entry's scaled delta. A queued next starts once current's lastTime reaches its delay. Example:
// delay 1.5 and lastTime 1.6 make it current at 0.1. A one-shot with nothing queued is cleared
// once lastTime reaches endTime, which is after apply has reported its completion.
void spAnimationState_update(spAnimationState* state, float delta) {
  Dispatching guard(state);
  delta *= state->timeScale;
  for (int i = 0; i < state->trackCount; ++i) {
    spTrackEntry* current = state->tracks[i];
    if (!current) continue;
    current->time += delta * current->timeScale;
    if (current->previous) {
      const float previousDelta = delta * current->previous->timeScale;
      current->previous->time += previousDelta;
      current->mixTime += previousDelta;
    }
    spTrackEntry* next = current->next;
    if (next && next->previous != current) {
      next->time = current->lastTime - next->delay;
      if (next->time >= 0) setCurrent(state, i, next);
    } else if (!current->loop && current->lastTime >= current->endTime) {
      spAnimationState_clearTrack(state, i);
    }
  }
}

// A one-shot's time is clamped at endTime. During a mix the previous entry is posed fully at its
// own time, with no events, and the current entry is blended over it by alpha. Example:
// mixDuration 0.4 and mixTime 0.1 give alpha 0.25. At alpha 1 the previous entry is released.
void spAnimationState_apply(spAnimationState* state, spSkeleton* skeleton) {
  Dispatching guard(state);
  std::vector<spEvent*> events;
  for (int i = 0; i < state->trackCount; ++i) {
    spTrackEntry* current = state->tracks[i];
    if (!current) continue;
    events.clear();
    float time = current->time;
    if (!current->loop && time > current->endTime) time = current->endTime;
    spTrackEntry* previous = current->previous;
    if (!previous) {
      spAnimation_apply(current->animation, skeleton, current->lastTime, time, current->loop, &events, 1);
    } else {
      float previousTime = previous->time;
      if (!previous->loop && previousTime > previous->endTime) previousTime = previous->endTime;
      spAnimation_apply(previous->animation, skeleton, previousTime, previousTime, previous->loop, nullptr, 1);
      float alpha = current->mixDuration > 0 ? current->mixTime / current->mixDuration : 1.f;
      if (alpha >= 1) {
        alpha = 1;
        current->previous = nullptr;
        disposeEntry(state, previous);
      }
      spAnimation_apply(current->animation, skeleton, current->lastTime, time, current->loop, &events, alpha);
    }
    bool changed = false;
    for (spEvent* event : events) {
      notify(state, i, SP_ANIMATION_EVENT, event, 0);
      // A listener may have replaced or cleared this track. The old entry then gets no further
      // events, no completion and no lastTime update.
      if (i >= state->trackCount || state->tracks[i] != current) {
        changed = true;
        break;
      }
    }
    if (!changed) {
      // The end of the animation, or of one more loop. A zero-length looping animation never
      // completes; a zero-length one-shot completes once.
      const float end = current->endTime;
      bool completed;
      if (end > 0) {
        // A loop completes when the wrapped position drops. Example: end 2, lastTime 1.9 and time
        // 2.1 give 1.9 > 0.1, so it completes with count floor(2.1 / 2) = 1. A one-shot completes
        // when it crosses end, and its clamped time makes the count 1.
        completed = current->loop ? std::fmod(current->lastTime, end) > std::fmod(time, end)
                                  : current->lastTime < end && time >= end;
      } else {
        completed = !current->loop && current->lastTime < 0 && time >= 0;
      }
      if (completed) {
        const double loops = end > 0 ? std::floor(static_cast<double>(time) / end) : 1.0;
        // The loop count is capped at INT_MAX before it is converted to int.
        const int count = loops >= static_cast<double>(INT_MAX) ? INT_MAX : static_cast<int>(loops);
        notify(state, i, SP_ANIMATION_COMPLETE, nullptr, count);
        if (i >= state->trackCount || state->tracks[i] != current) changed = true;
      }
    }
    // lastTime becomes the lower bound of the next apply's event window, but only if this entry is
    // still current.
    if (!changed) current->lastTime = current->time;
  }
}

// One guard spans all tracks, so entries are freed once at the end. END is reported per non-empty
// track.
void spAnimationState_clearTracks(spAnimationState* state) {
  Dispatching guard(state);
  for (int i = 0; i < state->trackCount; ++i) spAnimationState_clearTrack(state, i);
}

// An index out of range or an empty track does nothing and reports nothing. END comes after the
// track is emptied and its entries are disposed.
void spAnimationState_clearTrack(spAnimationState* state, int trackIndex) {
  if (trackIndex < 0 || trackIndex >= state->trackCount) return;
  spTrackEntry* current = state->tracks[trackIndex];
  if (!current) return;
  Dispatching guard(state);
  state->tracks[trackIndex] = nullptr;
  disposeEntry(state, current->previous);
  disposeQueue(state, current);
  notify(state, trackIndex, SP_ANIMATION_END, nullptr, 0);
}

// Null for a null animation or an index outside 0 to 255. Queued entries are disposed without any
// report. The new entry then replaces the current one through setCurrent, which may mix from it.
spTrackEntry* spAnimationState_setAnimation(spAnimationState* state, int trackIndex, spAnimation* animation, int loop) {
  if (!animation || trackIndex < 0 || trackIndex >= kMaxTracks) return nullptr;
  Dispatching guard(state);
  spTrackEntry* current = expandToIndex(state, trackIndex);
  if (current) {
    // The queue goes; the current entry stays to be mixed from.
    spTrackEntry* queued = current->next;
    if (queued && queued->previous == current) queued = nullptr;  // current mixes into it already
    if (queued) {
      current->next = nullptr;
      disposeQueue(state, queued);
    }
  }
  spTrackEntry* entry = newEntry(state, animation, loop);
  setCurrent(state, trackIndex, entry);
  return entry;
}

// Same bounds as setAnimation. The walk skips to the last queued entry. On an empty track the
// entry becomes current at once, and no START is reported here.
spTrackEntry* spAnimationState_addAnimation(spAnimationState* state, int trackIndex, spAnimation* animation, int loop,
                                            float delay) {
  if (!animation || trackIndex < 0 || trackIndex >= kMaxTracks) return nullptr;
  spTrackEntry* entry = newEntry(state, animation, loop);
  spTrackEntry* last = expandToIndex(state, trackIndex);
  if (last) {
    // The end of the queue: the entry the last one mixes into is not part of it.
    while (last->next && last->next->previous != last) last = last->next;
    last->next = entry;
  } else {
    state->tracks[trackIndex] = entry;
  }
  // With a predecessor, a delay of 0 or less counts from its end minus the mix. Example: endTime
  // 2, mix 0.3 and delay 0 give 1.7, so the mix finishes as the predecessor ends. On an empty
  // track it becomes 0.
  if (delay <= 0) {
    if (last)
      delay += last->endTime - spAnimationStateData_getMix(state->data, last->animation, animation);
    else
      delay = 0;
  }
  entry->delay = delay;
  return entry;
}

// Null for an index out of range or an empty track.
spTrackEntry* spAnimationState_getCurrent(const spAnimationState* state, int trackIndex) {
  if (trackIndex < 0 || trackIndex >= state->trackCount) return nullptr;
  return state->tracks[trackIndex];
}
