#pragma once
// What a node's enter, exit and clean-up do to the schedules a script object owns. The schedule
// wrappers keep the tables (manual/js_core_wrappers.cpp); the host's event dispatch reaches them
// through these calls alone.
#include <js/TypeDecls.h>

namespace engine2d {
class Scheduler;
}

namespace scripthost {
void resumeScriptSchedules(JSObject* obj, engine2d::Scheduler* scheduler);
void pauseScriptSchedules(JSObject* obj, engine2d::Scheduler* scheduler);
// Unschedules them and forgets the object's wrappers.
void removeScriptSchedules(JSObject* obj, engine2d::Scheduler* scheduler);
}  // namespace scripthost
