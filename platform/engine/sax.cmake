# The SAX parser of XML text on expat; its own library so platform_engine needs no expat.
pkg_check_modules(CC_EXPAT REQUIRED IMPORTED_TARGET expat)
cc_library(platform_sax SOURCES ${CMAKE_CURRENT_LIST_DIR}/sax/SAXParser.cpp ${CMAKE_CURRENT_LIST_DIR}/sax/PlistValueReader.cpp
  LIBS platform_engine PkgConfig::CC_EXPAT)
