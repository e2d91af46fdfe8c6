# Defines add_plain_library(<name> [SHARED] ROOT <dir> SOURCES ... [LIBS ...]):
# a static (or shared) library of plain C++ that knows nothing of JS. <dir> is the include
# root of its deliverable (its users include "folder/file.h" from there) and
# LIBS are linked PUBLIC. The library's own sources see a poisoned copy of
# the Node-API headers before any other, so that including napi.h, node_api.h
# or js_native_api.h there fails to build with a clear message; the addons
# that link the library still see the real headers.

set(PLAIN_LIBRARY_POISON_DIR ${CMAKE_BINARY_DIR}/plain-library-poison)
foreach(header napi.h node_api.h js_native_api.h)
  file(CONFIGURE OUTPUT ${PLAIN_LIBRARY_POISON_DIR}/${header}
       CONTENT "#error \"${header}: plain libraries must not include Node-API headers\"\n")
endforeach()

function(add_plain_library name)
  cmake_parse_arguments(PLAIN "SHARED" "ROOT" "SOURCES;LIBS" ${ARGN})
  if(PLAIN_SHARED)
    add_library(${name} SHARED ${PLAIN_SOURCES})
  else()
    add_library(${name} STATIC ${PLAIN_SOURCES})
  endif()
  target_include_directories(${name} BEFORE PRIVATE ${PLAIN_LIBRARY_POISON_DIR})
  target_include_directories(${name} PUBLIC ${PLAIN_ROOT})
  target_link_libraries(${name} PUBLIC ${PLAIN_LIBS})
endfunction()
