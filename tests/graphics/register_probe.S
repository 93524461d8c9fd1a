// Calls a pixel routine with chosen ECX and EDX and known values in every register the
// routine must keep, and records what the registers hold afterwards.
//   void probe_call(const void* routine, uint32_t ecx, uint32_t edx);
  .text
  .globl probe_call
  .type probe_call, @function
probe_call:
  push %ebp
  push %ebx
  push %esi
  push %edi
  mov 20(%esp), %eax
  mov 24(%esp), %ecx
  mov 28(%esp), %edx
  mov %esp, probe_esp_before
  mov $0x11111111, %ebx
  mov $0x22222222, %esi
  mov $0x33333333, %edi
  mov $0x44444444, %ebp
  call *%eax
  mov %esp, probe_esp_after
  mov %eax, probe_eax
  mov %ebx, probe_ebx
  mov %esi, probe_esi
  mov %edi, probe_edi
  mov %ebp, probe_ebp
  mov probe_esp_before, %esp
  pop %edi
  pop %esi
  pop %ebx
  pop %ebp
  ret
  .size probe_call, .-probe_call

  .bss
  .align 4
  .globl probe_esp_before, probe_esp_after, probe_eax, probe_ebx, probe_esi, probe_edi, probe_ebp
probe_esp_before: .long 0
probe_esp_after: .long 0
probe_eax: .long 0
probe_ebx: .long 0
probe_esi: .long 0
probe_edi: .long 0
probe_ebp: .long 0
  .section .note.GNU-stack,"",@progbits
