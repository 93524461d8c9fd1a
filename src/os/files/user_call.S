/* int32_t call_user_proc(void* proc, uint32_t a, uint32_t b, uint32_t c, uint32_t d,
                          uint32_t* savedStackPointer)   -- cdecl, i386

   The stack pointer is stored in *savedStackPointer and reloaded from it after the call, so
   the procedure may pop its arguments or not. EBX (preserved by every i386 convention) keeps
   the slot's address across the call. */
        .text
        .globl  call_user_proc
        .type   call_user_proc, @function
call_user_proc:
        pushl   %ebp
        movl    %esp, %ebp
        pushl   %ebx
        subl    $4, %esp
        fnstcw  (%esp)                  /* the caller's x87 control word, at -8(%ebp) */
        movl    28(%ebp), %ebx
        movl    %esp, (%ebx)
        movl    8(%ebp), %eax
        andl    $-16, %esp              /* four arguments keep it aligned at the call */
        pushl   24(%ebp)
        pushl   20(%ebp)
        pushl   16(%ebp)
        pushl   12(%ebp)
        call    *%eax
        movl    (%ebx), %esp
        fldcw   (%esp)
        addl    $4, %esp
        popl    %ebx
        popl    %ebp
        ret
        .size   call_user_proc, .-call_user_proc
        .section .note.GNU-stack,"",@progbits
