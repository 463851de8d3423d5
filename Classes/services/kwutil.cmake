# Script class KWutil: card-rule entry points, keys and hashes. The card-argument helper is shared
# with the Guan Dan script class.
cc_library(card_script_args SOURCES ${CMAKE_CURRENT_LIST_DIR}/CardArgs.cpp LIBS scripthost)
cc_library(kwutil_bindings
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/KWutil.cpp
  LIBS card_script_args ddz_rules laizi_rules ddz_dealer keys_hashes scripthost platform_http platform_capture)
