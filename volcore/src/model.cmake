# The plain C++ part of volcore's mesh model (records, parallel helpers, weld
# and measures), as a static library that the addon and the native tests
# link.
set(VOLCORE_MODEL_DIR ${CMAKE_CURRENT_LIST_DIR})
if(NOT TARGET volcore_model)
  find_package(Eigen3 3.3 REQUIRED NO_MODULE)
  add_library(volcore_model STATIC
    ${VOLCORE_MODEL_DIR}/T3D/HeaderDump.cpp
    ${VOLCORE_MODEL_DIR}/T3D/MDebugMesh.cpp
    ${VOLCORE_MODEL_DIR}/T3D/MMat4f.cpp
    ${VOLCORE_MODEL_DIR}/T3D/MMesh.cpp
    ${VOLCORE_MODEL_DIR}/T3D/MMeshReference.cpp
    ${VOLCORE_MODEL_DIR}/T3D/MOrthoMat4f.cpp
    ${VOLCORE_MODEL_DIR}/T3D/MTriangle3f.cpp
    ${VOLCORE_MODEL_DIR}/T3D/MeshNormals.cpp
    ${VOLCORE_MODEL_DIR}/T3D/T3DConsole.cpp
    ${VOLCORE_MODEL_DIR}/JSMeshWrapper.cpp
    ${VOLCORE_MODEL_DIR}/parallel/ParallelThreadCount.cpp
    ${VOLCORE_MODEL_DIR}/jsmesh/Bounding.cpp
    ${VOLCORE_MODEL_DIR}/jsmesh/IndicesInRange.cpp
    ${VOLCORE_MODEL_DIR}/jsmesh/Optimize.cpp
    ${VOLCORE_MODEL_DIR}/jsmesh/RemoveDuplicateVertices.cpp
    ${VOLCORE_MODEL_DIR}/jsmesh/TempJSMesh.cpp
    ${VOLCORE_MODEL_DIR}/jsmesh/Volume.cpp
    ${VOLCORE_MODEL_DIR}/jsmesh/WeldKeySort.cpp)
  target_include_directories(volcore_model PUBLIC ${VOLCORE_MODEL_DIR})
  target_link_libraries(volcore_model PUBLIC addon_frame math2d Eigen3::Eigen)
endif()
