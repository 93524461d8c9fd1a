#pragma once
#include <cstddef>

// The language core's large blocks (string and object pool blocks, array and vector data):
// every block allocated and not yet freed is listed, so that the end of a run frees what the
// program left. A block costs one O(1) link on allocation and on freeing.

// An uninitialised block of `size` bytes, listed at the end; the runtime error "Out of memory"
// when the heap cannot give it.
void* basic_alloc_block(size_t size);
// The same, every byte 0 (a large block comes as fresh zero pages, untouched).
void* basic_alloc_zeroed_block(size_t size);
// Unlists and frees the block; null does nothing.
void basic_free_block(void* block);
// Frees every listed block, the first listed first.
void basic_free_all_blocks();
// Forgets every listed block without freeing it.
void basic_forget_blocks();
size_t basic_block_count();
