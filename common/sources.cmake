# The shared sources by part, for the Linux build (common/CMakeLists.txt) and the DOS build (dos/CMakeLists.txt).
set(KX20_FORMAT_SOURCES ${CMAKE_CURRENT_LIST_DIR}/config_format.cpp)
# The visible form of control characters.
set(KX20_TEXT_SOURCES ${CMAKE_CURRENT_LIST_DIR}/visible_text.cpp)
# The simulated card on its bus, and the port backend through which a -sim program reaches it.
set(KX20_SIM_BUS_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/sim_bus.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sim_card.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sim_settings.cpp)
set(KX20_PORT_SIM_SOURCES ${CMAKE_CURRENT_LIST_DIR}/port_access_sim.cpp)
