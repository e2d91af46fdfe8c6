# Locates the Node-API headers of the installed Node and node-addon-api from
# node_modules, and defines add_node_addon(<name> SOURCES ... [LIBS ...]),
# which builds <name>.node into ADDON_OUTPUT_DIR.

find_program(NODE_EXECUTABLE node REQUIRED)
execute_process(
  COMMAND ${NODE_EXECUTABLE} -p "require('path').resolve(process.execPath, '../../include/node')"
  OUTPUT_VARIABLE NODE_INCLUDE_DIR OUTPUT_STRIP_TRAILING_WHITESPACE)
if(NOT EXISTS "${NODE_INCLUDE_DIR}/node_api.h")
  find_path(NODE_INCLUDE_DIR node_api.h PATHS /usr/include/node /usr/local/include/node REQUIRED)
endif()
execute_process(
  COMMAND ${NODE_EXECUTABLE} -p "require('node-addon-api').include_dir"
  WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}
  OUTPUT_VARIABLE NODE_ADDON_API_DIR OUTPUT_STRIP_TRAILING_WHITESPACE
  RESULT_VARIABLE node_addon_api_missing)
if(node_addon_api_missing)
  message(FATAL_ERROR "node-addon-api not found: run 'npm ci' first")
endif()
set(NODE_ADDON_API_DIR ${CMAKE_SOURCE_DIR}/${NODE_ADDON_API_DIR})

# Node-API headers for any target that talks to JS (addons, the frame library).
add_library(node_api_headers INTERFACE)
target_include_directories(node_api_headers SYSTEM INTERFACE ${NODE_INCLUDE_DIR} ${NODE_ADDON_API_DIR})
# Any C++ exception escaping a JS entry or a completion becomes a JS error
# instead of ending the process; an error that can no longer be thrown because
# the environment is shutting down (a worker thread being terminated with work
# in flight) is dropped quietly.
target_compile_definitions(node_api_headers INTERFACE
  NAPI_VERSION=8 NAPI_CPP_EXCEPTIONS NODE_ADDON_API_CPP_EXCEPTIONS_ALL
  NODE_API_SWALLOW_UNTHROWABLE_EXCEPTIONS NODE_ADDON_API_DISABLE_DEPRECATED)

# Each addon names its module in NODE_API_MODULE, so no definition differs
# between addons and all of them share one precompiled Node-API header.
function(add_node_addon name)
  cmake_parse_arguments(ADDON "" "" "SOURCES;LIBS" ${ARGN})
  add_library(${name} MODULE ${ADDON_SOURCES})
  target_link_libraries(${name} PRIVATE node_api_headers ${ADDON_LIBS})
  set_target_properties(${name} PROPERTIES
    PREFIX "" SUFFIX ".node"
    LIBRARY_OUTPUT_DIRECTORY ${ADDON_OUTPUT_DIR})
endfunction()
