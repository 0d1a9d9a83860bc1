// The thread's spare parcels and large frame storage, and the source at idle
// priority that gives the storage back once a burst of large frames is over.
#include "spares.hh"

#include <glib.h>

#include <memory>
#include <new>
#include <utility>

#include "parcel.hh"
#include "quiet_release.hh"

namespace rpcport::detail {
namespace {

// Room most parcels fit in, reserved once rather than grown value by value.
constexpr std::size_t kParcelRoom = 256;
// A parcel buffer grown past this is not kept for reuse.
constexpr std::size_t kKeepParcelRoom = 64 * 1024;
// A few released parcels, handed out again by the next creates: an event,
// the call made from its handler and the call's reply then allocate no
// parcel at all.
constexpr std::size_t kSpareParcels = 4;

// How long the loop must go without a large frame before the kept storage
// goes back: a stream of large frames reuses it, a burst gives it back once.
constexpr gint64 kQuietUs = 500 * 1000;

struct ParcelDeleter {
  void operator()(rpc_port_parcel_s* p) const { delete p; }
};

}  // namespace

struct Spares {
  std::unique_ptr<rpc_port_parcel_s, ParcelDeleter> slots[kSpareParcels];
  std::size_t count = 0;
  Bytes storage;  // the last large frame's, for the next one
  std::unique_ptr<lifetime::QuietRelease> release;  // on the context whose loop kept it
  ~Spares();
};

namespace {

// The thread's spares, found through a plain pointer: it needs no guard of
// its own, so each look-up is one thread-local access, a read beside the
// thread pointer in the initial-exec model rather than a call (eight bytes
// of the static TLS block, which glibc keeps spare also for a library
// opened after start-up). The object, touched only the first time, frees
// what it holds when the thread ends.
thread_local Spares* t_spares __attribute__((tls_model("initial-exec"))) = nullptr;

Spares& first_spares() {
  thread_local Spares spares;
  t_spares = &spares;
  return spares;
}

// Runs on the thread that iterates the context, which is the thread that
// kept the storage unless the application hands its loop to another one.
void release_storage() {
  Spares& s = spares();
  if (s.release != nullptr && s.release->running()) s.storage.reset();
}

// The context whose dispatch the thread is in, or null outside one. The
// proxy's sources run on the default context, a service's on its own.
GMainContext* dispatching_context() {
  GMainContext* ctx = g_main_context_get_thread_default();
  if (ctx == nullptr) ctx = g_main_context_default();
  return g_main_context_is_owner(ctx) ? ctx : nullptr;
}

// The thread's release on ctx, made once; null when the thread's release
// belongs to another context.
lifetime::QuietRelease* release_on(Spares& s, GMainContext* ctx) {
  if (s.release != nullptr && s.release->gone()) s.release.reset();  // its context went
  if (s.release == nullptr)
    s.release.reset(new (std::nothrow) lifetime::QuietRelease(ctx, kQuietUs, release_storage));
  return s.release != nullptr && s.release->context() == ctx ? s.release.get() : nullptr;
}

}  // namespace

Spares::~Spares() { t_spares = nullptr; }

Spares& spares() {
  Spares* s = t_spares;
  return s != nullptr ? *s : first_spares();
}

rpc_port_parcel_s* take_parcel(Spares& s) {
  if (s.count > 0) return s.slots[--s.count].release();
  auto* parcel = new (std::nothrow) rpc_port_parcel_s;
  if (parcel == nullptr) return nullptr;
  parcel->bytes.reserve(kParcelRoom);  // else it grows when written
  return parcel;
}

void give_back(Spares& s, rpc_port_parcel_s* parcel) {
  if (parcel->own.capacity() > 0) {
    // A frame's storage: the next large frame is read into it.
    keep_storage(s, std::move(parcel->bytes));
    parcel->bytes = std::move(parcel->own);
  }
  if (s.count == kSpareParcels || parcel->bytes.capacity() > kKeepParcelRoom) {
    delete parcel;
    return;
  }
  parcel->bytes.clear();
  parcel->pos = 0;
  s.slots[s.count++].reset(parcel);
}

Bytes take_storage(Spares& s) {
  Bytes out = std::move(s.storage);
  out.clear();
  return out;
}

void keep_storage(Spares& s, Bytes storage) {
  if (storage.capacity() <= s.storage.capacity()) return;  // the larger one stays
  GMainContext* ctx = dispatching_context();
  lifetime::QuietRelease* release = ctx != nullptr ? release_on(s, ctx) : nullptr;
  if (release == nullptr) return;  // no loop of this thread's to wait for: freed now
  s.storage = std::move(storage);
  release->touch();
}

}  // namespace rpcport::detail
