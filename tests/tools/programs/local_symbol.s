/* A reference to a local symbol that the assembler keeps as one (it lies in a section group):
   the module must refer to its section's base plus the symbol's place. */
  .section .text.__MAIN,"ax",@progbits
  .globl __MAIN
__MAIN:
  movl local_value, %eax
  movl %eax, _vcopy
  ret

  .section .data.grouped,"awG",@progbits,grouped,comdat
  .long 5
local_value:
  .long 7

  .data
  .globl _vcopy
_vcopy:
  .long 0

  .section .note.GNU-stack,"",@progbits
