// The start-up registration list. Every module has its fixed slot; a module whose library is not
// part of the build is left out (its slot stays a comment). To add one: list its library in
// Classes/app.cmake and enable its row here under the define that file gives it
// (CC_APP_HAS_<LIBRARY NAME IN CAPITALS>).
#include "Classes/AppRegistrations.h"
#ifdef CC_APP_HAS_ENGINE_BINDINGS
#include "bindings/jsb_engine2d_core.h"
#endif
#ifdef CC_APP_HAS_RENDERER_BINDINGS
#include "bindings/jsb_engine2d_renderer.h"
#endif
#ifdef CC_APP_HAS_CORE_MANUAL
#include "manual/core/jsb_core_manual.h"
#endif
#ifdef CC_APP_HAS_EXTENSION_BINDINGS
#include "bindings/jsb_engine2d_extension.h"
#endif
#ifdef CC_APP_HAS_EXTENSION_MANUAL
#include "manual/extension/jsb_engine2d_extension_manual.h"
#endif
#ifdef CC_APP_HAS_CHIPMUNK_BINDINGS
#include "manual/chipmunk/js_bindings_chipmunk_manual.h"
#endif
#ifdef CC_APP_HAS_OPENGL_MANUAL
#include "manual/opengl/jsb_opengl_manual.h"
#endif
#ifdef CC_APP_HAS_SCENEFILE_BINDINGS
#include "bindings/jsb_engine2d_builder.h"
#endif
#ifdef CC_APP_HAS_SCENEFILE_MANUAL
#include "manual/scenefile/js_bindings_scenefile.h"
#endif
#ifdef CC_APP_HAS_UI_BINDINGS
#include "bindings/jsb_engine2d_ui.h"
#endif
#ifdef CC_APP_HAS_UI_MANUAL
#include "manual/ui/jsb_engine2d_ui_manual.h"
#endif
#ifdef CC_APP_HAS_STUDIO_BINDINGS
#include "bindings/jsb_engine2d_studio.h"
#endif
#ifdef CC_APP_HAS_STUDIO_MANUAL
#include "manual/studio/jsb_engine2d_studio_manual.h"
#endif
#ifdef CC_APP_HAS_SPINE_BINDINGS
#include "bindings/jsb_engine2d_spine.h"
#endif
#ifdef CC_APP_HAS_SPINE_MANUAL
#include "manual/spine/jsb_engine2d_spine_manual.h"
#endif
#ifdef CC_APP_HAS_WEBSOCKET_BINDINGS
#include "manual/network/jsb_websocket.h"
#endif
#ifdef CC_APP_HAS_SOCKETIO_BINDINGS
#include "manual/network/jsb_socketio.h"
#endif
#ifdef CC_APP_HAS_LOCALSTORAGE_MANUAL
#include "manual/localstorage/js_bindings_system_functions.h"
#endif
#ifdef CC_APP_HAS_XMLHTTPREQUEST_MANUAL
#include "manual/network/XMLHTTPRequest.h"
#endif
#ifdef CC_APP_HAS_3D_BINDINGS
#include "bindings/jsb_engine2d_3d.h"
#endif
#ifdef CC_APP_HAS_3D_MANUAL
#include "manual/3d/jsb_engine2d_3d_manual.h"
#endif
#ifdef CC_APP_HAS_KWUTIL_BINDINGS
#include "Classes/services/KWutil.h"
#endif
#ifdef CC_APP_HAS_KWNET_BINDINGS
#include "Classes/services/KWnet.h"
#endif
#ifdef CC_APP_HAS_GUANDAN_BINDINGS
#include "Classes/guandan/JSBUtil4GuanDan.h"
#endif
#ifdef CC_APP_HAS_FISHING_BINDINGS
#include "Classes/Fishing/PvSoundManager_AUTO.h"
#include "Classes/Fishing/jsb_PvFishScript_AUTO.h"
#endif

namespace {

std::vector<AppRegistration> buildList() {
  std::vector<AppRegistration> list;
  auto add = [&list](const char* name, scripthost::RegisterCallback callback) { list.push_back({name, callback}); };
  (void)add;
#ifdef CC_APP_HAS_RENDERER_BINDINGS
  jsb::useDrawingClasses();  // register_all_engine2d then binds the drawing engine's classes
#endif
#ifdef CC_APP_HAS_ENGINE_BINDINGS
  add("register_all_engine2d", &register_all_engine2d);  //  1 engine core classes (`cc`)
#endif
#ifdef CC_APP_HAS_CORE_MANUAL
  add("jsb_register_core_manual", &jsb_register_core_manual);  //  2 hand-written core (`cc` helpers)
#endif
#ifdef CC_APP_HAS_LOCALSTORAGE_MANUAL
  add("jsb_register_localstorage_manual", &jsb_register_localstorage_manual);  //  3 `sys.localStorage`
#endif
#ifdef CC_APP_HAS_EXTENSION_BINDINGS
  add("register_all_engine2d_extension", &register_all_engine2d_extension);  //  4 extension classes
#endif
#ifdef CC_APP_HAS_EXTENSION_MANUAL
  add("jsb_register_extension_manual", &jsb_register_extension_manual);  //  5 delegates, targets, remote images
#endif
#ifdef CC_APP_HAS_CHIPMUNK_BINDINGS
  add("jsb_register_chipmunk_manual", &jsb_register_chipmunk_manual);  //  6 physics `cp`
#endif
#ifdef CC_APP_HAS_OPENGL_MANUAL
  add("jsb_register_opengl_manual", &jsb_register_opengl_manual);  //  7 `gl` and `GLNode`
#endif
#ifdef CC_APP_HAS_SCENEFILE_BINDINGS
  add("register_all_engine2d_builder", &register_all_engine2d_builder);  //  8 scene-file reader classes
#endif
#ifdef CC_APP_HAS_SCENEFILE_MANUAL
  add("jsb_register_scenefile_manual", &jsb_register_scenefile_manual);  //  9 reader creation and loads
#endif
#ifdef CC_APP_HAS_UI_BINDINGS
  add("register_all_engine2d_ui", &register_all_engine2d_ui);  // 10 UI widget classes (`ccui`)
#endif
#ifdef CC_APP_HAS_UI_MANUAL
  add("jsb_register_ui_manual", &jsb_register_ui_manual);  // 11 widget listeners and margins
#endif
#ifdef CC_APP_HAS_STUDIO_BINDINGS
  add("register_all_engine2d_studio", &register_all_engine2d_studio);  // 12 armature and timeline classes (`ccs`)
#endif
#ifdef CC_APP_HAS_STUDIO_MANUAL
  add("jsb_register_studio_manual", &jsb_register_studio_manual);  // 13 armature callbacks, data fields
#endif
#ifdef CC_APP_HAS_SPINE_BINDINGS
  add("register_all_engine2d_spine", &register_all_engine2d_spine);  // 14 skeletal animation classes (`sp`)
#endif
#ifdef CC_APP_HAS_SPINE_MANUAL
  add("jsb_register_spine_manual", &jsb_register_spine_manual);  // 15 bone, slot and track natives
#endif
#ifdef CC_APP_HAS_XMLHTTPREQUEST_MANUAL
  add("jsb_register_xmlhttprequest_manual", &jsb_register_xmlhttprequest_manual);  // 16 `XMLHttpRequest`
#endif
#ifdef CC_APP_HAS_WEBSOCKET_BINDINGS
  add("jsb_register_websocket_manual", &jsb_register_websocket_manual);  // 17 `WebSocket`
#endif
#ifdef CC_APP_HAS_SOCKETIO_BINDINGS
  add("jsb_register_socketio_manual", &jsb_register_socketio_manual);  // 18 `SocketIO`
#endif
#ifdef CC_APP_HAS_3D_BINDINGS
  add("register_all_engine2d_3d", &register_all_engine2d_3d);  // 19 3D classes (`jsb`)
#endif
#ifdef CC_APP_HAS_3D_MANUAL
  add("jsb_register_3d_manual", &jsb_register_3d_manual);  // 20 3D natives
#endif
  // 21 3D extension classes: none are bound
#ifdef CC_APP_HAS_KWUTIL_BINDINGS
  add("jsb_register_KWutil", &jsb_register_KWutil);  // 22 utility class
#endif
#ifdef CC_APP_HAS_KWNET_BINDINGS
  add("jsb_register_KWnet", &jsb_register_KWnet);  // 23 network class
#endif
#ifdef CC_APP_HAS_GUANDAN_BINDINGS
  add("jsb_register_JSBUtil4GuanDan", &jsb_register_JSBUtil4GuanDan);  // 24 Guan Dan class
#endif
#ifdef CC_APP_HAS_FISHING_BINDINGS
  add("jsb_register_PvFishScript_AUTO", &jsb_register_PvFishScript_AUTO);      // 25 fishing data class
  add("jsb_register_PvSoundManager_AUTO", &jsb_register_PvSoundManager_AUTO);  // 26 fishing sound class
#endif
  return list;
}

}  // namespace

const std::vector<AppRegistration>& appRegistrations() {
  static const std::vector<AppRegistration> list = buildList();
  return list;
}
