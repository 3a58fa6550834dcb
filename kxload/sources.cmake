# KXLOAD's sources, for the Linux build (kxload/CMakeLists.txt) and the DOS build (host/dos/CMakeLists.txt).
set(KXLOAD_CORE_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/fatal_error.cpp
  ${CMAKE_CURRENT_LIST_DIR}/identify.cpp
  ${CMAKE_CURRENT_LIST_DIR}/port_argument.cpp
  ${CMAKE_CURRENT_LIST_DIR}/port_request.cpp
  ${CMAKE_CURRENT_LIST_DIR}/state.cpp
  ${CMAKE_CURRENT_LIST_DIR}/upload.cpp)
set(KXLOAD_MAIN_SOURCE ${CMAKE_CURRENT_LIST_DIR}/command_flow.cpp)
