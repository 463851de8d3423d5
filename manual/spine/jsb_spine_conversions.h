#pragma once
// The skeleton runtime's records as plain script objects: one new object per call, a snapshot
// tied to nothing. Each answers null when the object cannot be made or a key cannot be
// defined, and for a null record; a chain too deep for the native stack answers null with the
// engine's "too much recursion" error pending.
#include <jsapi.h>

#include "engine/spine/spine.h"

JS::Value spine_bone_to_jsval(JSContext* cx, spBone* v);
JS::Value spine_bone_data_to_jsval(JSContext* cx, spBoneData* v);
JS::Value spine_slot_to_jsval(JSContext* cx, spSlot* v);
JS::Value spine_slot_data_to_jsval(JSContext* cx, spSlotData* v);
JS::Value spine_attachment_to_jsval(JSContext* cx, spAttachment* v);
JS::Value spine_timeline_to_jsval(JSContext* cx, spTimeline* v);
// "timelines" holds the first timeline's object; undefined for an animation without timelines.
JS::Value spine_animation_to_jsval(JSContext* cx, spAnimation* v);
JS::Value spine_animation_state_to_jsval(JSContext* cx, spAnimationState* v);
JS::Value spine_event_data_to_jsval(JSContext* cx, spEventData* v);
JS::Value spine_event_to_jsval(JSContext* cx, spEvent* v);
JS::Value spine_skeleton_to_jsval(JSContext* cx, spSkeleton* v);
// Follows "next" and "previous"; an entry already converted in the same call (entries linked
// both ways, or a cycle) is not converted again: the key that reaches it is undefined.
JS::Value spine_track_entry_to_jsval(JSContext* cx, spTrackEntry* v);
