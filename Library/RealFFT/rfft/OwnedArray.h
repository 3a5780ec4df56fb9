#pragma once

#include "rfft/Assert.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <type_traits>

namespace rfft {
// An owned array of fixed element type whose size changes only by replacement. The storage starts
// on a cache line, so that the wide kernels' vector loads never straddle one more than they must.
template <typename T> class OwnedArray {
    static_assert(std::is_trivially_destructible_v<T>, "elements are dropped without destruction");

public:
    static constexpr std::size_t ALIGNMENT = 64;

    OwnedArray() = default;
    explicit OwnedArray(std::int32_t size) { resize(size); }
    ~OwnedArray() { _count = 0; }

    OwnedArray(const OwnedArray &) = delete;
    OwnedArray &operator=(const OwnedArray &) = delete;

    // A positive size replaces the storage by a new uninitialised one; 0 keeps what is there.
    void resize(std::int32_t size)
    {
        RFFT_ASSERT(size >= 0);
        if (size > 0) {
            const auto count = static_cast<std::size_t>(size);
            T *storage = static_cast<T *>(::operator new[](count * sizeof(T), std::align_val_t{ALIGNMENT}));
            std::uninitialized_default_construct_n(storage, count);
            _data.reset(storage);
            _count = size;
        }
    }

    T &operator[](std::int32_t pos)
    {
        RFFT_ASSERT(pos >= 0);
        RFFT_ASSERT(pos < _count);
        return _data.get()[static_cast<std::size_t>(pos)];
    }
    const T &operator[](std::int32_t pos) const
    {
        RFFT_ASSERT(pos >= 0);
        RFFT_ASSERT(pos < _count);
        return _data.get()[static_cast<std::size_t>(pos)];
    }

    T *data() { return _data.get(); }
    const T *data() const { return _data.get(); }
    std::int32_t size() const { return _count; }

private:
    struct Release {
        void operator()(T *p) const { ::operator delete[](p, std::align_val_t{ALIGNMENT}); }
    };
    std::unique_ptr<T, Release> _data;
    std::int32_t _count = 0;
};
} // namespace rfft
