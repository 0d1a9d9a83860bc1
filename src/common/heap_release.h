// Large texts the library is done with, and the heap's free memory that
// they leave behind.
#ifndef ORVANE_HEAP_RELEASE_H
#define ORVANE_HEAP_RELEASE_H

#include "common/owned.h"

namespace orvane {

// Frees *text. When it was large, the heap's free pages also go back to the
// system: a body's copies (the facility's string, cJSON's values) come from
// malloc, and once glibc has freed one large block it serves the next ones
// from the heap, which then keeps them.
void release_text(UniqueText* text);

}  // namespace orvane

#endif  // ORVANE_HEAP_RELEASE_H
