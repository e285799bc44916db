// A fuzzer's input, taken from the front a value at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

namespace fuzz {

// Values are decoded with memcpy, little-endian as the records are. Once the
// input runs out every further byte reads as zero, so any prefix of an input
// is itself a complete input.
class FuzzInput {
  public:
    FuzzInput(const std::uint8_t* data, std::size_t size) : mData(data), mSize(size) {}

    bool Empty() const { return mOffset >= mSize; }

    template <typename T>
    T Take() {
        static_assert(std::is_trivially_copyable_v<T>);
        T value;
        TakeBytes(&value, sizeof value);
        return value;
    }

    // Copies the next size bytes into out, zeros past the end of the input.
    void TakeBytes(void* out, std::size_t size) {
        const std::size_t available = mOffset < mSize ? mSize - mOffset : 0;
        const std::size_t taken = size < available ? size : available;
        if (taken > 0) {
            std::memcpy(out, mData + mOffset, taken);
        }
        std::memset(static_cast<unsigned char*>(out) + taken, 0, size - taken);
        mOffset += taken;
    }

    // What is left, for inputs whose tail is text or a file.
    const std::uint8_t* Rest() const { return mData + (mOffset < mSize ? mOffset : mSize); }
    std::size_t RestSize() const { return mOffset < mSize ? mSize - mOffset : 0; }

  private:
    const std::uint8_t* mData;
    std::size_t mSize;
    std::size_t mOffset = 0;
};

}  // namespace fuzz
