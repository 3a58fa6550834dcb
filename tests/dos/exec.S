// kx_exec(path, parameter block): int 21h function 4Bh, run a program and wait for its end; and the hook that sends it a break.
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

// kx_break_hook: int 21h while the runner has armed a break. It counts the
// program's writes to standard output and standard error (function 40h on
// handles 1 and 2) and, at the one armed, calls int 23h before passing the
// call on to DOS: what DOS does when it sees Ctrl-C or Ctrl-Break during a
// console write, with the handler the program installed.
        .globl kx_break_hook
kx_break_hook:
        cmpb    $0x40, %ah
        jne     3f
        cmpw    $1, %bx
        jb      3f
        cmpw    $2, %bx
        ja      3f
        cmpw    $0, %cs:kx_break_countdown
        je      3f
        decw    %cs:kx_break_countdown
        jnz     3f
        int     $0x23
3:      ljmp    *%cs:kx_old_int21

// kx_break_abort: the break handler a program started by the runner finds
// when it installs none of its own. It ends that program, as DOS's own
// handler does, instead of the command interpreter's question whether to end
// the batch job, which no one would answer; the runner reports the end as
// DOS reports one by Ctrl-C (type 1).
        .globl kx_break_abort
kx_break_abort:
        movb    $1, %cs:kx_break_aborted
        movw    $0x4c00, %ax
        int     $0x21

        .data
saved_esp:
        .long   0
        .globl kx_old_int21, kx_break_countdown, kx_break_aborted
kx_old_int21:
        .long   0
kx_break_countdown:
        .word   0
kx_break_aborted:
        .byte   0
