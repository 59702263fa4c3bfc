// A heap tally preloaded into the desk by the desk benchmark: every block the
// process holds is counted against the code that asked for it (the caller of
// malloc, calloc, realloc, the aligned forms or operator new), in a table
// shared through the file named by HEAP_TALLY_FILE. The benchmark tells the
// callers apart by the mapping their address lies in (the GL driver's
// libraries and its compiled shaders, the desk's program, other libraries).
//
// Each block carries a header before its bytes: its size, its caller's slot
// and its distance from the block the C library gave.
#include <execinfo.h>
#include <fcntl.h>
#include <link.h>
#include <pthread.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <new>

extern "C" {
void *__libc_malloc(std::size_t);
void *__libc_calloc(std::size_t, std::size_t);
void *__libc_realloc(void *, std::size_t);
void *__libc_memalign(std::size_t, std::size_t);
void __libc_free(void *);
}

namespace {

// The file's layout, read by the benchmark as well.
constexpr std::uint64_t kMagic = 0x796c6c6174706568ull;
constexpr std::uint32_t kSlots = 1u << 16;
constexpr std::uint32_t kUntold = kSlots - 1; // before the table, or the table full
struct Slot {
    std::atomic<std::uint64_t> caller;
    std::atomic<std::int64_t> bytes;
    std::atomic<std::int64_t> blocks;
};
struct Table {
    std::atomic<std::uint64_t> magic;
    std::uint64_t slots;
    Slot slot[kSlots];
};

struct Header {
    std::uint64_t size;
    std::uint32_t slot;
    std::uint32_t offset; // from the C library's block to the caller's bytes
};
static_assert(sizeof(Header) == 16, "keeps malloc's 16-byte alignment");

Table *table = nullptr;
// Code whose callers are looked for further up: the C++ library's (its
// strings and streams allocate for their users) and this file's.
struct Code {
    std::uintptr_t lo = 0, hi = 0;
    bool holds(std::uintptr_t a) const { return a >= lo && a < hi; }
};
Code cxx, self;
__thread int in_walk __attribute__((tls_model("initial-exec"))) = 0;

std::uint32_t slot_of(std::uintptr_t caller) {
    Table *t = table;
    if (!t || caller == 0) return kUntold;
    std::uint32_t h = std::uint32_t((std::uint64_t(caller) * 0x9E3779B97F4A7C15ull) >> 48) % kUntold;
    for (int probe = 0; probe < 256; ++probe, h = (h + 1) % kUntold) {
        std::uint64_t seen = t->slot[h].caller.load(std::memory_order_acquire);
        if (seen == caller) return h;
        if (seen == 0 && t->slot[h].caller.compare_exchange_strong(seen, caller)) return h;
        if (seen == caller) return h;
    }
    return kUntold;
}

// The caller, or for calls from inside the C++ library the first frame
// outside it.
std::uintptr_t caller_of(void *ret) {
    auto a = reinterpret_cast<std::uintptr_t>(ret);
    if (!cxx.holds(a) || in_walk) return a;
    in_walk = 1;
    void *frames[24];
    const int n = backtrace(frames, 24);
    in_walk = 0;
    for (int i = 0; i < n; ++i) {
        auto f = reinterpret_cast<std::uintptr_t>(frames[i]);
        if (!cxx.holds(f) && !self.holds(f)) return f;
    }
    return a;
}

void count(std::uint32_t slot, std::int64_t bytes, std::int64_t blocks) {
    if (Table *t = table; t && slot != kUntold) {
        t->slot[slot].bytes.fetch_add(bytes, std::memory_order_relaxed);
        t->slot[slot].blocks.fetch_add(blocks, std::memory_order_relaxed);
    }
}

Header *header_of(void *p) {
    return static_cast<Header *>(p) - 1;
}

void *tally(void *base, std::size_t offset, std::size_t size, std::uintptr_t caller) {
    if (!base) return nullptr;
    void *p = static_cast<char *>(base) + offset;
    Header *h = header_of(p);
    h->size = size;
    h->offset = std::uint32_t(offset);
    h->slot = slot_of(caller);
    count(h->slot, std::int64_t(size), 1);
    return p;
}

void *alloc(std::size_t size, std::size_t align, std::uintptr_t caller, bool zero = false) {
    if (align <= 16) {
        if (size > SIZE_MAX - 16) return nullptr;
        void *base = zero ? __libc_calloc(1, size + 16) : __libc_malloc(size + 16);
        return tally(base, 16, size, caller);
    }
    if (size > SIZE_MAX - align || align > 0xFFFFFFFFu) return nullptr;
    void *base = __libc_memalign(align, size + align);
    if (base && zero) std::memset(base, 0, size + align);
    return tally(base, align, size, caller);
}

void release(void *p) {
    if (!p) return;
    Header *h = header_of(p);
    count(h->slot, -std::int64_t(h->size), -1);
    __libc_free(static_cast<char *>(p) - h->offset);
}

bool power_of_two(std::size_t a) {
    return a != 0 && (a & (a - 1)) == 0;
}

// The executable segment of the object holding `code`.
Code code_around(const void *code) {
    struct Search {
        std::uintptr_t want;
        Code found;
    } search{reinterpret_cast<std::uintptr_t>(code), {}};
    dl_iterate_phdr(
        [](dl_phdr_info *info, std::size_t, void *data) {
            auto *s = static_cast<Search *>(data);
            for (int i = 0; i < info->dlpi_phnum; ++i) {
                const ElfW(Phdr) &ph = info->dlpi_phdr[i];
                if (ph.p_type != PT_LOAD || !(ph.p_flags & PF_X)) continue;
                const Code c{info->dlpi_addr + ph.p_vaddr, info->dlpi_addr + ph.p_vaddr + ph.p_memsz};
                if (c.holds(s->want)) {
                    s->found = c;
                    return 1;
                }
            }
            return 0;
        },
        &search);
    return search.found;
}

__attribute__((constructor)) void start() {
    void *frames[2];
    in_walk = 1;
    (void)backtrace(frames, 2); // loads the unwinder now, not inside an allocation
    in_walk = 0;
    cxx = code_around(reinterpret_cast<const void *>(&std::terminate));
    self = code_around(reinterpret_cast<const void *>(&code_around));
    const char *path = std::getenv("HEAP_TALLY_FILE");
    if (!path || !*path) return;
    const int fd = open(path, O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return;
    void *m = MAP_FAILED;
    if (ftruncate(fd, sizeof(Table)) == 0) m = mmap(nullptr, sizeof(Table), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    close(fd);
    if (m == MAP_FAILED) return;
    // The programs the desk starts inherit the preload: the first process
    // alone keeps the table, and a fork's child stops counting.
    auto *t = static_cast<Table *>(m);
    std::uint64_t none = 0;
    if (!t->magic.compare_exchange_strong(none, kMagic)) {
        munmap(m, sizeof(Table));
        return;
    }
    t->slots = kSlots;
    pthread_atfork(nullptr, nullptr, [] { table = nullptr; });
    table = t;
}

} // namespace

#define CALLER caller_of(__builtin_return_address(0))

extern "C" {

void *malloc(std::size_t size) {
    return alloc(size, 16, CALLER);
}

void free(void *p) {
    release(p);
}

void *calloc(std::size_t n, std::size_t size) {
    if (size && n > SIZE_MAX / size) {
        errno = ENOMEM;
        return nullptr;
    }
    return alloc(n * size, 16, CALLER, true);
}

void *realloc(void *p, std::size_t size) {
    const std::uintptr_t caller = CALLER;
    if (!p) return alloc(size, 16, caller);
    if (size == 0) {
        release(p);
        return nullptr;
    }
    Header *h = header_of(p);
    const Header old = *h;
    if (old.offset == 16 && size <= SIZE_MAX - 16) {
        void *base = __libc_realloc(static_cast<char *>(p) - 16, size + 16);
        if (!base) return nullptr;
        count(old.slot, -std::int64_t(old.size), -1);
        return tally(base, 16, size, caller);
    }
    void *q = alloc(size, old.offset, caller);
    if (!q) return nullptr;
    std::memcpy(q, p, old.size < size ? old.size : size);
    release(p);
    return q;
}

void *memalign(std::size_t align, std::size_t size) {
    if (!power_of_two(align)) {
        errno = EINVAL;
        return nullptr;
    }
    return alloc(size, align, CALLER);
}

void *aligned_alloc(std::size_t align, std::size_t size) {
    return memalign(align, size);
}

int posix_memalign(void **out, std::size_t align, std::size_t size) {
    if (!power_of_two(align) || align % sizeof(void *) != 0) return EINVAL;
    void *p = alloc(size, align, CALLER);
    if (!p) return ENOMEM;
    *out = p;
    return 0;
}

void *valloc(std::size_t size) {
    return alloc(size, std::size_t(sysconf(_SC_PAGESIZE)), CALLER);
}

void *pvalloc(std::size_t size) {
    const std::size_t page = std::size_t(sysconf(_SC_PAGESIZE));
    return alloc((size + page - 1) / page * page, page, CALLER);
}

std::size_t malloc_usable_size(void *p) {
    return p ? header_of(p)->size : 0;
}

} // extern "C"

void *operator new(std::size_t size) {
    void *p = alloc(size, 16, CALLER);
    if (!p) throw std::bad_alloc();
    return p;
}

void *operator new[](std::size_t size) {
    void *p = alloc(size, 16, CALLER);
    if (!p) throw std::bad_alloc();
    return p;
}

void *operator new(std::size_t size, const std::nothrow_t &) noexcept {
    return alloc(size, 16, CALLER);
}

void *operator new[](std::size_t size, const std::nothrow_t &) noexcept {
    return alloc(size, 16, CALLER);
}

void *operator new(std::size_t size, std::align_val_t align) {
    void *p = alloc(size, std::size_t(align), CALLER);
    if (!p) throw std::bad_alloc();
    return p;
}

void *operator new[](std::size_t size, std::align_val_t align) {
    void *p = alloc(size, std::size_t(align), CALLER);
    if (!p) throw std::bad_alloc();
    return p;
}

void operator delete(void *p) noexcept {
    release(p);
}

void operator delete[](void *p) noexcept {
    release(p);
}

void operator delete(void *p, std::size_t) noexcept {
    release(p);
}

void operator delete[](void *p, std::size_t) noexcept {
    release(p);
}

void operator delete(void *p, std::align_val_t) noexcept {
    release(p);
}

void operator delete[](void *p, std::align_val_t) noexcept {
    release(p);
}

void operator delete(void *p, std::size_t, std::align_val_t) noexcept {
    release(p);
}

void operator delete[](void *p, std::size_t, std::align_val_t) noexcept {
    release(p);
}
