// Entry of every .COM program at offset 100h: memory check, stack, .bss, then the C++ start (startup.cpp).
// DOS starts a .COM with CS = DS = ES = SS = its PSP, and gives it all free memory.
        .code16
        .section .text.entry, "ax"
        .globl _start
_start:
        cld
        // The program, its buffers and its stack need the whole 64 KiB
        // segment; PSP offset 2 holds the first segment beyond its memory.
        movw    %cs, %ax
        addw    $0x1000, %ax
        jc      1f
        cmpw    %ax, 0x0002
        jb      1f
        // The compiler's code addresses with 32-bit registers: their upper
        // halves must be zero, the stack's too.
        movl    $__stack_top, %esp
        xorl    %ebp, %ebp
        // Keep 64 KiB and give the rest back, so a program started from this
        // one has memory to run in.
        movw    $0x1000, %bx
        movb    $0x4a, %ah
        int     $0x21
        // Zero .bss, which is not in the file.
        movw    $__bss_start, %di
        movw    $__bss_end, %cx
        subw    %di, %cx
        xorb    %al, %al
        rep stosb
        calll   kx_runtime_start
1:      movw    $not_enough_memory, %dx
        movb    $0x09, %ah
        int     $0x21
        movw    $0x4c08, %ax            // DOS error 8: insufficient memory
        int     $0x21

        .section .rodata
not_enough_memory:
        .ascii  "Not enough memory\r\n$"

// int 23h, which DOS calls on Ctrl-C or Ctrl-Break with the program's own
// stack: calls the runtime's handler (signal.cpp), then lets DOS go on with
// the call it was in. The handler may end the program instead.
        .text
        .globl kx_break_entry
kx_break_entry:
        pushal
        pushw   %ds
        pushw   %es
        movw    %cs, %ax
        movw    %ax, %ds
        movw    %ax, %es
        movzwl  %sp, %esp
        cld
        calll   kx_on_break
        popw    %es
        popw    %ds
        popal
        iret
