// Large texts the library is done with, the trees parsed from them, and the
// heap's free memory that they leave behind.
#ifndef ORVANE_HEAP_RELEASE_H
#define ORVANE_HEAP_RELEASE_H

#include "common/owned.h"

namespace orvane {

// Frees *text. When it was large, the heap's free pages go back to the
// system once the default main context has gone a moment without a large
// body: a body's copies (the facility's string, cJSON's values) come from
// malloc, and once glibc has freed one large block it serves the next ones
// from the heap, which then keeps them. A burst of large bodies gives its
// memory back once, at its end; a body in a stream of them finds the pages
// of the one before and faults none in.
void release_text(UniqueText* text);

// True for a text from the size on where glibc's allocator serves it from
// its large bins (and first merges every small block freed since).
bool is_large_text(const char* text);

// Frees the tree of a large request after the next request's text has been
// read (drop_retired_tree, before that text is parsed) or with the heap's
// pages above. A tree freed just before the next body's copy is allocated would
// be merged block by block into larger free blocks, which the next parse
// splits again; freed after it, its blocks serve that parse as they are.
void retire_tree(cJSON* root);
void drop_retired_tree();

}  // namespace orvane

#endif  // ORVANE_HEAP_RELEASE_H
