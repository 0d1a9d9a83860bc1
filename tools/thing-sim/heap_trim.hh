// Giving freed memory back to the system: glibc keeps freed heap pages for
// reuse, so what a dropped event or a closed page held stays resident
// unless the heap is trimmed. Trimmed once a little after the work, not per
// unit of it (a trim per event would fault the same pages back in at once).
#ifndef THING_SIM_HEAP_TRIM_HH
#define THING_SIM_HEAP_TRIM_HH

namespace thingsim {

// Trims the heap once, a second from the first call since the last trim.
// Main-loop thread only.
void trim_heap_soon();

}  // namespace thingsim

#endif
