/* Two small programs as a compiler would emit them: cdecl calls through the addresses the
   basic module registered (korvo_test_symbols, filled in registration order), values kept in
   callee-saved registers across calls, the stack only 4-byte aligned. */

#define R(i) korvo_test_symbols + 4 * (i)
#define STR_LOAD 4
#define STR_RELEASE 5
#define STR_STORE 6
#define STR_COMPARE 7
#define STR_CONCAT 8
#define STR_TO_INT 9
#define STR_FROM_INT 10
#define STR_TO_FLOAT 11
#define STR_FROM_FLOAT 12
#define STR_CONST 13
#define RESTORE 38
#define READ_INT 39

        .section .note.GNU-stack,"",@progbits

        .section .rodata
lit_abc:        .asciz "abc"
lit_abc42:      .asciz "abc42"
lit_number:     .asciz " -42x"
lit_float:      .asciz "1.5d2"
lit_150:        .asciz "150.0"
empty_data:     .long 0, 0

        .data
        .globl korvo_test_program_vars
korvo_test_program_vars:
v_s:            .long 0         /* s$ */
v_t:            .long 0         /* t$ */
v_cmp1:         .long 0
v_cmp2:         .long 0
v_n:            .long 0
v_f:            .long 0
v_kept:         .long 0         /* 1 when ESI, EDI and EBP survived every call */
v_fpu_status:   .long 0
v_after_error:  .long 0

        .text
/* cdecl calls of one and two arguments, the caller popping them. */
.macro call1 routine, arg
        pushl \arg
        call *R(\routine)
        addl $4, %esp
.endm
.macro call2 routine, arg1, arg2
        pushl \arg2
        pushl \arg1
        call *R(\routine)
        addl $8, %esp
.endm
/* result = (var$ <> literal): the literal's cell is kept in EBX across the load. */
.macro compare_var var, literal, result
        call1 STR_CONST, $\literal
        movl %eax, %ebx
        call1 STR_LOAD, $\var
        call2 STR_COMPARE, %eax, %ebx
        movl %eax, \result
.endm

/* s$ = "abc" + Str(42): cmp1 = (s$ <> "abc42"); n = Int(" -42x"); f# = Float("1.5d2");
   t$ = Str(f#): cmp2 = (t$ <> "150.0"); then both strings released. */
        .globl korvo_test_string_program
korvo_test_string_program:
        pushl %ebx
        pushl %esi
        pushl %edi
        pushl %ebp
        subl $4, %esp
        movl $0x5EED0001, %esi
        movl $0x5EED0002, %edi
        movl $0x5EED0003, %ebp

        call1 STR_CONST, $lit_abc
        movl %eax, %ebx
        call1 STR_FROM_INT, $42
        call2 STR_CONCAT, %ebx, %eax
        call2 STR_STORE, $v_s, %eax
        compare_var v_s, lit_abc42, v_cmp1

        call1 STR_CONST, $lit_number
        call1 STR_TO_INT, %eax
        movl %eax, v_n

        call1 STR_CONST, $lit_float
        call1 STR_TO_FLOAT, %eax
        fstps v_f
        call1 STR_FROM_FLOAT, v_f
        call2 STR_STORE, $v_t, %eax
        compare_var v_t, lit_150, v_cmp2

        call1 STR_RELEASE, v_s
        movl $0, v_s
        call1 STR_RELEASE, v_t
        movl $0, v_t

        fnstsw v_fpu_status
        xorl %eax, %eax
        cmpl $0x5EED0001, %esi
        jne 1f
        cmpl $0x5EED0002, %edi
        jne 1f
        cmpl $0x5EED0003, %ebp
        jne 1f
        incl %eax
1:      movl %eax, v_kept
        addl $4, %esp
        popl %ebp
        popl %edi
        popl %esi
        popl %ebx
        ret

/* Restore of an empty Data table, then Read: the error ends the program. */
        .globl korvo_test_error_program
korvo_test_error_program:
        subl $8, %esp
        call1 RESTORE, $empty_data
        call *R(READ_INT)
        movl $1, v_after_error
        addl $8, %esp
        ret
