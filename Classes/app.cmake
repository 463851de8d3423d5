# The application delegate and the start-up registration list.
cc_library(appdelegate
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/AppDelegate.cpp
    ${CMAKE_CURRENT_LIST_DIR}/AppRegistrations.cpp
  LIBS runtime_config scripthost platform_engine)

# Libraries of the binding modules in the registration list. A library that is not part of the
# build leaves its module out; one that is gives Classes/AppRegistrations.cpp the define
# CC_APP_HAS_<NAME IN CAPITALS>. Checked when the build is generated, so the library may be
# defined in any folder.
set(cc_app_binding_libraries
  engine_bindings    # engine core classes (`cc`)
  renderer_bindings  # cc.Sprite, cc.Label and the other drawing classes
  core_manual        # hand-written core: scheduling, life cycle, touch delegates, listeners
  extension_bindings # extension classes: scroll and table views, controls, asset classes
  extension_manual   # their delegates, data sources and targets; jsb.loadRemoteImg
  chipmunk_bindings  # physics `cp`
  opengl_manual      # `gl` and cc.GLNode
  scenefile_bindings # scene-file reader classes (`cc._Reader`, `cc.BuilderAnimationManager`)
  scenefile_manual   # reader creation, loads and the finished-animation callback
  ui_bindings        # UI widget classes (`ccui`)
  ui_manual          # widget listeners and margins
  studio_bindings    # armature and timeline classes (`ccs`)
  studio_manual      # armature callbacks, layout actions, animation data fields
  spine_bindings     # skeletal animation classes (`sp`)
  spine_manual       # bone, slot, attachment, debug and track natives
  websocket_bindings # WebSocket
  socketio_bindings  # SocketIO
  localstorage_manual  # `sys.localStorage`
  xmlhttprequest_manual  # XMLHttpRequest
  3d_bindings        # 3D classes (`jsb`)
  3d_manual          # 3D natives: createAsync, Terrain.create, getAABB, vertex attributes, cube parameters
  kwutil_bindings    # KWutil
  kwnet_bindings     # KWnet
  guandan_bindings   # JSBUtil4GuanDan
  fishing_bindings   # PvFishScript_AUTO, PvSoundManager_AUTO
)
foreach(_cc_lib ${cc_app_binding_libraries})
  string(TOUPPER ${_cc_lib} _cc_lib_define)
  target_compile_definitions(appdelegate PRIVATE "$<$<TARGET_EXISTS:${_cc_lib}>:CC_APP_HAS_${_cc_lib_define}>")
  target_link_libraries(appdelegate PUBLIC "$<TARGET_NAME_IF_EXISTS:${_cc_lib}>")
endforeach()
