# The plain C++ part of volcore's mesh files (readers, writers and the bodies
# of load, loadTRV, import, importRaw and export), as a static library that
# the addon and the native tests link; the workers, which talk to JS, stay
# out.
if(NOT TARGET volcore_files)
  include(${CMAKE_CURRENT_LIST_DIR}/../model.cmake)
  include(${CMAKE_CURRENT_LIST_DIR}/../kernels/kernels.cmake)
  file(GLOB VOLCORE_FILES_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/*.cpp)
  list(FILTER VOLCORE_FILES_SOURCES EXCLUDE REGEX "(AsyncWorker|meshResult)\\.cpp$")
  add_library(volcore_files STATIC ${VOLCORE_FILES_SOURCES})
  target_include_directories(volcore_files PUBLIC ${CMAKE_CURRENT_LIST_DIR})
  target_link_libraries(volcore_files PUBLIC volcore_model volcore_kernels)
endif()
