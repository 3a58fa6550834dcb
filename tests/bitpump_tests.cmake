# BITPUMP's tests: unit tests of its library, and end-to-end tests of bitpump-sim (and of bitpump's port refusal).
kx20_add_test(bitpump_unit_test
  SOURCES bitpump_hex_port_test.cpp bitpump_identify_test.cpp bitpump_file_console_test.cpp
  LIBS bitpump_core kx20_port_sim)

kx20_add_test(bitpump_e2e_test
  SOURCES bitpump_e2e_test.cpp
  LIBS kx20_format)
target_compile_definitions(bitpump_e2e_test PRIVATE
  BITPUMP_SIM="$<TARGET_FILE:bitpump-sim>"
  BITPUMP_HW="$<$<BOOL:${KX20_HAVE_X86_PORTS}>:$<TARGET_FILE:bitpump>>")
add_dependencies(bitpump_e2e_test bitpump-sim)
if(KX20_HAVE_X86_PORTS)
  add_dependencies(bitpump_e2e_test bitpump)
endif()
