# The mesh kernels (plain C++ over Eigen), as a static library for the native
# tests and benchmarks; the addon links it too.
if(NOT TARGET volcore_kernels)
  find_package(Eigen3 3.3 REQUIRED NO_MODULE)
  file(GLOB VOLCORE_KERNEL_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/*.cpp)
  add_library(volcore_kernels STATIC ${VOLCORE_KERNEL_SOURCES})
  target_include_directories(volcore_kernels PUBLIC ${CMAKE_CURRENT_LIST_DIR})
  target_link_libraries(volcore_kernels PUBLIC Eigen3::Eigen)
endif()
