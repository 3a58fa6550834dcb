# The shared sources by part, for the Linux build (common/CMakeLists.txt) and the DOS build (host/dos/CMakeLists.txt).
set(KX20_FORMAT_SOURCES ${CMAKE_CURRENT_LIST_DIR}/config_format.cpp)
# The visible form of control characters.
set(KX20_TEXT_SOURCES ${CMAKE_CURRENT_LIST_DIR}/visible_text.cpp)
