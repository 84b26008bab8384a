// A list with a fixed capacity, held in place. Where the capacity is part of
// the program's behaviour (a full table stops a walk, a full queue refuses a
// demand) the list refuses what does not fit instead of growing, and the
// whole list copies as one block: it is trivially copyable when T is.
#pragma once

#include <algorithm>
#include <array>
#include <cassert>
#include <cstddef>
#include <utility>

namespace core {

template <class T, std::size_t N>
class FixedList {
  public:
    using value_type = T;
    using size_type = std::size_t;
    using iterator = T*;
    using const_iterator = const T*;

    static constexpr size_type capacity() { return N; }
    size_type size() const { return size_; }
    bool empty() const { return size_ == 0; }
    bool full() const { return size_ == N; }

    // False, and nothing stored, when the list is full.
    bool push_back(const T& value) {
        if (full()) return false;
        items_[size_++] = value;
        return true;
    }

    // The new last element, built from `args` (value-initialised without
    // any); null, and nothing stored, when the list is full. A slot that
    // held an element before a clear() never shows its old contents.
    template <class... Args>
    T* emplace_back(Args&&... args) {
        if (full()) return nullptr;
        T& slot = items_[size_++];
        slot = T{std::forward<Args>(args)...};
        return &slot;
    }

    T& operator[](size_type i) {
        assert(i < size_);
        return items_[i];
    }
    const T& operator[](size_type i) const {
        assert(i < size_);
        return items_[i];
    }
    T& front() { return (*this)[0]; }
    const T& front() const { return (*this)[0]; }
    T& back() { return (*this)[size_ - 1]; }
    const T& back() const { return (*this)[size_ - 1]; }

    iterator begin() { return items_.data(); }
    iterator end() { return items_.data() + size_; }
    const_iterator begin() const { return items_.data(); }
    const_iterator end() const { return items_.data() + size_; }

    // The storage itself, all N slots: a slot's address stays the same
    // whatever the list holds, so it can be handed out before the slot is used.
    T* data() { return items_.data(); }
    const T* data() const { return items_.data(); }

    // Position of an element of this list.
    size_type index_of(const T& element) const {
        assert(&element >= begin() && &element < end());
        return static_cast<size_type>(&element - items_.data());
    }

    void clear() { size_ = 0; }

    // Removes one element; the ones behind it move up in order. Returns the
    // position that now holds the next element.
    iterator erase(const_iterator at) {
        assert(at >= begin() && at < end());
        const auto i = static_cast<size_type>(at - items_.data());
        std::move(items_.begin() + i + 1, items_.begin() + size_, items_.begin() + i);
        --size_;
        return items_.data() + i;
    }

    void pop_front() { erase(begin()); }

  private:
    std::array<T, N> items_{};
    size_type size_ = 0;
};

}  // namespace core
