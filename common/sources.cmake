# The shared sources by part, for the Linux build (common/CMakeLists.txt) and the DOS build (host/dos/CMakeLists.txt).
set(KX20_FORMAT_SOURCES ${CMAKE_CURRENT_LIST_DIR}/config_format.cpp)
# The visible form of control characters, and the journal's form of console text.
set(KX20_TEXT_SOURCES ${CMAKE_CURRENT_LIST_DIR}/visible_text.cpp ${CMAKE_CURRENT_LIST_DIR}/journal_text.cpp)
