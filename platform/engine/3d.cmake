# 3D nodes: model sprites with their meshes, cube textures and terrains.
cc_library(platform_3d SOURCES ${CMAKE_CURRENT_LIST_DIR}/3d/CC3D.cpp LIBS platform_engine)
