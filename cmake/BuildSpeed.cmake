# Defines speed_up_targets(<dir>), applied to every target defined under <dir>
# once all of them are (at the end of the top CMakeLists):
#
# - Unity builds (VOLCORE_UNITY_BUILD): all the sources of a target compile
#   as one translation unit, so that the headers they share are parsed and
#   their templates instantiated once. Names with internal linkage (anonymous
#   namespaces, static functions, constants) must then differ between the
#   sources of one target, or the target must be listed in
#   UNITY_BUILD_SKIPPED_TARGETS to compile source by source. One unit per
#   target, rather than batches, keeps what compiles independent of how the
#   sources happen to fall into batches. GCC's -Wsubobject-linkage is off in
#   these targets: once the sources are included into the one unit, GCC takes
#   them for headers and reports every class derived from one in an anonymous
#   namespace (the test fixtures).
# - Shared precompiled headers (VOLCORE_PRECOMPILED_HEADERS): a target that
#   compiles against GoogleTest, the Node-API headers or Eigen (directly or
#   through the libraries it links) gets them precompiled. Targets that need
#   the same ones share a single precompiled header, built by a small target
#   of its own (pch_<kinds>, pch_<kinds>_exe; executables have their own,
#   since GCC refuses a header precompiled as position-independent code in a
#   position-independent executable). Building one costs about three parses
#   of its headers, so it is made only for PCH_MIN_UNITS translation units or
#   more.

option(VOLCORE_UNITY_BUILD "Compile the sources of each target as one translation unit" ON)
option(VOLCORE_PRECOMPILED_HEADERS "Precompile GoogleTest, Node-API and Eigen headers" ON)

# Targets whose sources define the same names with internal linkage
# (volcore_files_tests: readWholeFile).
set(UNITY_BUILD_SKIPPED_TARGETS volcore_files_tests)
set(PCH_MIN_UNITS 4)

# What each kind of precompiled header holds, the target whose users get it
# and, where that target is found in a folder (so not visible here), its package.
set(PCH_HEADERS_gtest <gtest/gtest.h>)
set(PCH_HEADERS_napi <napi.h>)
set(PCH_HEADERS_eigen <Eigen/Core> <Eigen/Geometry>)
set(PCH_LINK_gtest GTest::gtest)
set(PCH_LINK_napi node_api_headers)
set(PCH_LINK_eigen Eigen3::Eigen)
set(PCH_PACKAGE_eigen Eigen3)

# Every target defined in <dir> and the folders below it.
function(list_targets_below dir out)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(subdir ${subdirs})
    list_targets_below(${subdir} below)
    list(APPEND targets ${below})
  endforeach()
  set(${out} ${targets} PARENT_SCOPE)
endfunction()

# The names of the targets whose usage requirements <target> compiles with:
# those it links and, through them, those they pass on to their users.
function(list_usage_closure target out)
  get_target_property(pending ${target} LINK_LIBRARIES)
  set(seen)
  while(pending)
    list(POP_FRONT pending dep)
    if(dep IN_LIST seen)
      continue()
    endif()
    list(APPEND seen ${dep})
    if(TARGET ${dep})
      get_target_property(passed ${dep} INTERFACE_LINK_LIBRARIES)
      if(passed)
        list(APPEND pending ${passed})
      endif()
    endif()
  endwhile()
  set(${out} ${seen} PARENT_SCOPE)
endfunction()

# The name of the precompiled header <target> gains from: pch_ and its kinds
# joined by "_" (pch_gtest_eigen), then _exe for an executable; "" for none.
function(precompiled_header_name target out)
  list_usage_closure(${target} used)
  set(name pch)
  foreach(kind gtest napi eigen)
    if(PCH_LINK_${kind} IN_LIST used)
      string(APPEND name _${kind})
    endif()
  endforeach()
  get_target_property(type ${target} TYPE)
  if(name STREQUAL "pch")
    set(name "")
  elseif(type STREQUAL "EXECUTABLE")
    string(APPEND name _exe)
  endif()
  set(${out} "${name}" PARENT_SCOPE)
endfunction()

# Makes the target <name> that builds its precompiled header.
function(add_precompiled_header_owner name)
  string(REGEX MATCHALL "gtest|napi|eigen" kinds ${name})
  set(headers)
  set(links)
  foreach(kind ${kinds})
    if(DEFINED PCH_PACKAGE_${kind} AND NOT TARGET ${PCH_LINK_${kind}})
      find_package(${PCH_PACKAGE_${kind}} REQUIRED NO_MODULE)
    endif()
    list(APPEND headers ${PCH_HEADERS_${kind}})
    list(APPEND links ${PCH_LINK_${kind}})
  endforeach()
  set(source ${CMAKE_BINARY_DIR}/pch/${name}.cpp)
  if(name MATCHES "_exe$")
    file(CONFIGURE OUTPUT ${source} CONTENT "int main() { return 0; }\n")
    add_executable(${name} ${source})
  else()
    file(CONFIGURE OUTPUT ${source} CONTENT "// Builds the shared precompiled header only.\n")
    add_library(${name} OBJECT ${source})
  endif()
  target_link_libraries(${name} PRIVATE ${links})
  target_precompile_headers(${name} PRIVATE ${headers})
  # Only the test programs use the GoogleTest headers: theirs are built with
  # the test code's options, which a precompiled header must match.
  if(name MATCHES "gtest")
    target_compile_options(${name} PRIVATE ${VOLCORE_TEST_CODE_OPTIONS})
  endif()
endfunction()

# How many translation units <target> compiles.
function(count_translation_units target out)
  get_target_property(unity ${target} UNITY_BUILD)
  get_target_property(sources ${target} SOURCES)
  list(FILTER sources INCLUDE REGEX "\\.(cpp|cc|cxx)$")
  list(LENGTH sources count)
  if(unity AND count GREATER 1)
    set(count 1)
  endif()
  set(${out} ${count} PARENT_SCOPE)
endfunction()

function(speed_up_targets dir)
  list_targets_below(${dir} targets)
  set(compiled)
  foreach(target ${targets})
    get_target_property(type ${target} TYPE)
    if(NOT type MATCHES "^(EXECUTABLE|STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY)$")
      continue()
    endif()
    list(APPEND compiled ${target})
    if(VOLCORE_UNITY_BUILD AND NOT target IN_LIST UNITY_BUILD_SKIPPED_TARGETS)
      set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 0)
      target_compile_options(${target} PRIVATE $<$<CXX_COMPILER_ID:GNU>:-Wno-subobject-linkage>)
    endif()
  endforeach()
  if(NOT VOLCORE_PRECOMPILED_HEADERS)
    return()
  endif()

  # Which precompiled header each target would use, and how many units would.
  # Targets left out of the default build (native tests outside the
  # sanitizer tree) neither use one nor make one be built.
  set(users)
  foreach(target ${compiled})
    get_target_property(own_headers ${target} PRECOMPILE_HEADERS)
    get_target_property(excluded ${target} EXCLUDE_FROM_ALL)
    precompiled_header_name(${target} name)
    if(own_headers OR excluded OR name STREQUAL "")
      continue()
    endif()
    count_translation_units(${target} units)
    if(NOT DEFINED ${name}_units)
      set(${name}_units 0)
    endif()
    math(EXPR ${name}_units "${${name}_units} + ${units}")
    list(APPEND users ${target}=${name})
  endforeach()

  foreach(user ${users})
    string(REPLACE "=" ";" user ${user})
    list(GET user 0 target)
    list(GET user 1 name)
    if(${name}_units LESS PCH_MIN_UNITS)
      continue()
    endif()
    if(NOT TARGET ${name})
      add_precompiled_header_owner(${name})
    endif()
    target_precompile_headers(${target} REUSE_FROM ${name})
  endforeach()
endfunction()
