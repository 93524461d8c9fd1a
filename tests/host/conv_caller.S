# A caller written as compiled code calls: arguments pushed on a stack misaligned by 4, the
# registers compiled code keeps across calls seeded, and everything read back after the call.
        .text
        .globl  conv_call
        .type   conv_call, @function
# void conv_call(void* fn, const uint32_t* args, int32_t nargs)
conv_call:
        pushl   %ebp
        pushl   %ebx
        pushl   %esi
        pushl   %edi
        movl    20(%esp), %eax
        movl    %eax, conv_fn
        movl    %esp, conv_saved_esp
        movl    24(%esp), %esi
        movl    28(%esp), %ecx
        andl    $-16, %esp
        leal    4(,%ecx,4), %edx
        negl    %edx
        andl    $15, %edx
        subl    %edx, %esp
1:      testl   %ecx, %ecx
        jz      2f
        decl    %ecx
        pushl   (%esi,%ecx,4)
        jmp     1b
2:      movl    %esp, conv_esp_before
        fnstsw  conv_sw_before
        movl    $0x11111111, %ebx
        movl    $0x22222222, %esi
        movl    $0x33333333, %edi
        movl    $0x44444444, %ebp
        call    *conv_fn
        movl    %eax, conv_eax
        movl    %ebx, conv_ebx
        movl    %esi, conv_esi
        movl    %edi, conv_edi
        movl    %ebp, conv_ebp
        movl    %esp, conv_esp_after
        fnstsw  conv_sw_after
        movzwl  conv_sw_before, %eax
        andl    $0x3800, %eax
        movzwl  conv_sw_after, %edx
        andl    $0x3800, %edx
        cmpl    %eax, %edx
        je      3f
        fstps   conv_f
3:      movl    conv_saved_esp, %esp
        popl    %edi
        popl    %esi
        popl    %ebx
        popl    %ebp
        ret
        .size   conv_call, .-conv_call

        .bss
        .align  4
        .globl  conv_eax, conv_ebx, conv_esi, conv_edi, conv_ebp, conv_f
        .globl  conv_esp_before, conv_esp_after, conv_sw_before, conv_sw_after
conv_fn:        .zero 4
conv_saved_esp: .zero 4
conv_eax:       .zero 4
conv_ebx:       .zero 4
conv_esi:       .zero 4
conv_edi:       .zero 4
conv_ebp:       .zero 4
conv_f:         .zero 4
conv_esp_before: .zero 4
conv_esp_after: .zero 4
conv_sw_before: .zero 2
conv_sw_after:  .zero 2
        .section .note.GNU-stack,"",@progbits
