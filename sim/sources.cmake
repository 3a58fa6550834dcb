# The simulated card's sources, for the Linux build (sim/CMakeLists.txt) and the DOS build (host/dos/CMakeLists.txt).
# The card on its bus, with its stream reader, its CRC and its settings.
set(KX20_SIM_BUS_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/sim_bus.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sim_card.cpp
  ${CMAKE_CURRENT_LIST_DIR}/stream_crc.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sim_settings.cpp)
# The port backend through which a -sim program reaches it.
set(KX20_PORT_SIM_SOURCES ${CMAKE_CURRENT_LIST_DIR}/port_access_sim.cpp)
