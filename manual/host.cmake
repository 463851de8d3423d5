# The script host: every .cpp at the top of manual/ (engine core, script loader, holders and
# conversions, and the host parts other changes add beside them) forms one library.
pkg_check_modules(MOZJS REQUIRED mozjs-102)
# mozjs-102.pc hands its headers over as "-isystem DIR" compile options. Taken as they come, a
# configure that reads the cached pkg-config results places them elsewhere on the command line
# than the first one did, and every object rebuilds; as system include directories of our own
# target they stay in one place.
set(_cc_mozjs_dirs)
set(_cc_mozjs_options)
set(_cc_next_is_dir FALSE)
foreach(_cc_flag IN LISTS MOZJS_CFLAGS)
  if(_cc_next_is_dir)
    list(APPEND _cc_mozjs_dirs ${_cc_flag})
    set(_cc_next_is_dir FALSE)
  elseif(_cc_flag STREQUAL "-isystem" OR _cc_flag STREQUAL "-I")
    set(_cc_next_is_dir TRUE)
  elseif(_cc_flag MATCHES "^-(isystem|I)(.+)$")
    list(APPEND _cc_mozjs_dirs ${CMAKE_MATCH_2})
  else()
    list(APPEND _cc_mozjs_options ${_cc_flag})
  endif()
endforeach()
add_library(cc_mozjs INTERFACE)
target_include_directories(cc_mozjs SYSTEM INTERFACE ${_cc_mozjs_dirs})
target_compile_options(cc_mozjs INTERFACE ${_cc_mozjs_options})
target_link_libraries(cc_mozjs INTERFACE ${MOZJS_LINK_LIBRARIES})

file(GLOB scripthost_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
cc_library(scripthost_objects SOURCES ${scripthost_sources} LIBS platform_engine cc_mozjs)
# No precompiled header of the mozjs interface: GCC builds one per consuming target, which cost
# more than the parsing it saved, and its path-dependent contents kept the compiler cache from
# serving another checkout. Each source includes the mozjs headers it uses.

# GCC 12 takes every JS::Rooted (which links its own address into the context's root list and
# unlinks it in its destructor) for a dangling pointer. The pattern is the engine's rooting itself.
target_compile_options(scripthost_objects PUBLIC
  "$<$<AND:$<CXX_COMPILER_ID:GNU>,$<VERSION_GREATER_EQUAL:$<CXX_COMPILER_VERSION>,12>>:-Wno-dangling-pointer>")

# Host parts install themselves from static registrars (ScriptHost.h), so the whole archive is
# linked into every consumer: an object nobody references by name still joins the program.
add_library(scripthost INTERFACE)
target_link_libraries(scripthost INTERFACE "$<LINK_LIBRARY:WHOLE_ARCHIVE,scripthost_objects>")
