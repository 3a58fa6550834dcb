# BITPUMP's sources, for the Linux build (bitpump/CMakeLists.txt) and the DOS build (host/dos/CMakeLists.txt).
set(BITPUMP_CORE_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/config_file.cpp
  ${CMAKE_CURRENT_LIST_DIR}/console.cpp
  ${CMAKE_CURRENT_LIST_DIR}/hex_port.cpp
  ${CMAKE_CURRENT_LIST_DIR}/identify.cpp
  ${CMAKE_CURRENT_LIST_DIR}/state.cpp
  ${CMAKE_CURRENT_LIST_DIR}/upload.cpp)
set(BITPUMP_MAIN_SOURCE ${CMAKE_CURRENT_LIST_DIR}/command_flow.cpp)
