# Keys and hashes. The two key constants are build settings: the servers' real values are given at
# configure time (-DCC_DISPATCH_KEY_CONSTANT=... -DCC_LOGIN_KEY_CONSTANT=...) and never stored here.
# The defaults only have the right form, so keys from a default build match no server.
set(CC_DISPATCH_KEY_CONSTANT "DevelopmentDispatchConstant0000000" CACHE STRING
    "Dispatch key constant: 34 ASCII letters and digits")
set(CC_LOGIN_KEY_CONSTANT "00000000000000000000000000000000" CACHE STRING
    "Login key constant: 32 upper-case hexadecimal digits")
if(NOT CC_DISPATCH_KEY_CONSTANT MATCHES "^[A-Za-z0-9]+$")
  message(FATAL_ERROR "CC_DISPATCH_KEY_CONSTANT must be letters and digits")
endif()
string(LENGTH "${CC_DISPATCH_KEY_CONSTANT}" _cc_dispatch_len)
if(NOT _cc_dispatch_len EQUAL 34)
  message(FATAL_ERROR "CC_DISPATCH_KEY_CONSTANT must be 34 characters")
endif()
if(NOT CC_LOGIN_KEY_CONSTANT MATCHES "^[0-9A-F]+$")
  message(FATAL_ERROR "CC_LOGIN_KEY_CONSTANT must be upper-case hexadecimal digits")
endif()
string(LENGTH "${CC_LOGIN_KEY_CONSTANT}" _cc_login_len)
if(NOT _cc_login_len EQUAL 32)
  message(FATAL_ERROR "CC_LOGIN_KEY_CONSTANT must be 32 characters")
endif()

cc_library(keys_hashes SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/KeysHashes.cpp)
target_compile_definitions(keys_hashes PRIVATE
  CC_DISPATCH_KEY_CONSTANT="${CC_DISPATCH_KEY_CONSTANT}"
  CC_LOGIN_KEY_CONSTANT="${CC_LOGIN_KEY_CONSTANT}")
