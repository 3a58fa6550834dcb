// kx_exec(path, parameter block): int 21h function 4Bh, run a program and wait for its end.
// DOS may return from it with the stack and every register changed, so the
// stack is put back from memory, with the program's own segment.
        .code16
        .text
        .globl kx_exec
kx_exec:
        pushl   %ebp
        pushl   %ebx
        pushl   %esi
        pushl   %edi
        pushw   %ds
        pushw   %es
        movl    %esp, %cs:saved_esp
        movl    24(%esp), %edx          // the program's path
        movl    28(%esp), %ebx          // the parameter block, in ES = DS
        movw    $0x4b00, %ax
        int     $0x21
        cli
        movw    %cs, %cx
        movw    %cx, %ss
        movl    %cs:saved_esp, %esp
        sti
        popw    %es
        popw    %ds
        jc      1f
        xorl    %eax, %eax
        jmp     2f
1:      movzwl  %ax, %eax               // the DOS error code, returned negated
        negl    %eax
2:      popl    %edi
        popl    %esi
        popl    %ebx
        popl    %ebp
        retl

        .data
saved_esp:
        .long   0
