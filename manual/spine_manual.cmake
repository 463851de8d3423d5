# The skeleton records as script objects (also used by the `sp` classes), and the hand-written
# bone, slot, attachment, debug-drawing and track natives of the skeleton nodes.
cc_library(spine_conversions
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/spine/jsb_spine_conversions.cpp
  LIBS scripthost platform_spine)
cc_library(spine_manual
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/spine/jsb_engine2d_spine_manual.cpp
  LIBS scripthost spine_bindings spine_conversions platform_spine)
