# The script host: every .cpp at the top of manual/ (engine core, script loader, holders and
# conversions, and the host parts other changes add beside them) forms one library.
pkg_check_modules(MOZJS REQUIRED IMPORTED_TARGET mozjs-102)

file(GLOB scripthost_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
cc_library(scripthost_objects SOURCES ${scripthost_sources} LIBS platform_engine PkgConfig::MOZJS)
# mozjs-102.pc already hands its headers over as -isystem: warnings stay about our own code.
# The mozjs headers are large; every consumer reuses one precompiled header of them.
target_precompile_headers(scripthost_objects PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/ScriptHostPch.h)

# GCC 12 takes every JS::Rooted (which links its own address into the context's root list and
# unlinks it in its destructor) for a dangling pointer. The pattern is the engine's rooting itself.
target_compile_options(scripthost_objects PUBLIC
  "$<$<AND:$<CXX_COMPILER_ID:GNU>,$<VERSION_GREATER_EQUAL:$<CXX_COMPILER_VERSION>,12>>:-Wno-dangling-pointer>")

# Host parts install themselves from static registrars (ScriptHost.h), so the whole archive is
# linked into every consumer: an object nobody references by name still joins the program.
add_library(scripthost INTERFACE)
target_link_libraries(scripthost INTERFACE "$<LINK_LIBRARY:WHOLE_ARCHIVE,scripthost_objects>")
