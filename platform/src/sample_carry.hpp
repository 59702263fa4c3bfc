#pragma once
// Splits a capture's byte fragments into whole samples: the sound server may
// cut a fragment inside a sample, and the bytes of that sample wait here for
// the rest, however many fragments they take.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace plat::detail {

class SampleCarry {
public:
    // out(const uint8_t *p, size_t samples) gets every whole sample in order.
    template <class Out> void feed(const uint8_t *p, size_t n, size_t sample_bytes, Out &&out) {
        if (!carry_.empty()) {
            const size_t need = std::min(sample_bytes - carry_.size(), n);
            carry_.insert(carry_.end(), p, p + need);
            p += need;
            n -= need;
            if (carry_.size() < sample_bytes) return; // the fragment ended inside the sample
            out(carry_.data(), size_t(1));
            carry_.clear();
        }
        const size_t whole = n / sample_bytes;
        if (whole) out(p, whole);
        carry_.assign(p + whole * sample_bytes, p + n);
    }

private:
    std::vector<uint8_t> carry_;
};

} // namespace plat::detail
