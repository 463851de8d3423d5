# The hand-written file, shader, texture, label, render-texture, camera, draw-node and tile
# natives from scripts; the window test draws and saves with the real GL context.
cc_test(test_assets_natives
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_assets_natives.cpp
  LIBS scripthost core_manual renderer_bindings)
cc_test(test_assets_natives_window
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_assets_natives_window.cpp
  LIBS scripthost core_manual renderer_bindings
  DISPLAY)
