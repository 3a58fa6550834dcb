/* Layout of a .COM program: one 64 KiB segment from offset 100h (after the PSP): code, constants, data, then .bss, the heap and the stack. */
OUTPUT_FORMAT("elf32-i386")
OUTPUT_ARCH(i386)
ENTRY(_start)

/* The stack grows down from just under the segment's end; the 32-bit
   addresses the compiler forms must stay below 10000h. */
STACK_SIZE = 0x1800;
__stack_top = 0xFFF0;
__stack_limit = __stack_top - STACK_SIZE;

SECTIONS
{
  . = 0x100;
  .text : {
    KEEP(*(.text.entry))
    *(.text .text.*)
  }
  .rodata : { *(.rodata .rodata.*) }
  .init_array : {
    __init_array_start = .;
    KEEP(*(SORT_BY_INIT_PRIORITY(.init_array.*)))
    KEEP(*(.init_array))
    __init_array_end = .;
  }
  .data : { *(.data .data.*) }
  __file_end = .;
  .bss (NOLOAD) : {
    __bss_start = .;
    *(.bss .bss.*)
    *(COMMON)
    . = ALIGN(16);
    __bss_end = .;
  }
  __heap_start = __bss_end;
  /DISCARD/ : { *(.eh_frame*) *(.comment) *(.note*) *(.fini_array*) *(.ctors) *(.dtors) }
}

ASSERT(__bss_end <= __stack_limit, "the program, its data and its stack do not fit in the 64 KiB of a .COM program")
