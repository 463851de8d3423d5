# Every script class of the engine bindings called with hostile `this` values and arguments, and
# natives that script frees or over-releases in the middle of a call; a real window gives the
# drawing classes their GL context.
cc_test(test_hostile_calls
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_hostile_calls.cpp
  LIBS scripthost core_manual engine_bindings renderer_bindings extension_bindings extension_manual
       opengl_manual scenefile_bindings scenefile_manual ui_bindings ui_manual studio_bindings studio_manual
       platform_studio spine_bindings spine_manual 3d_bindings 3d_manual
  DISPLAY)
