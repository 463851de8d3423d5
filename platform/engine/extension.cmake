# The extension controls (scroll and table views, controls) and the asset classes.
file(GLOB platform_extension_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/extension/*.cpp)
cc_library(platform_extension SOURCES ${platform_extension_sources} LIBS platform_engine)
