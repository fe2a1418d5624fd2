#pragma once
// A single-producer, single-consumer ring of 32-bit float samples. The producer side lives
// in an audio callback: pushing never allocates, locks or waits; what does not fit is dropped.
#include <algorithm>
#include <atomic>
#include <cstddef>
#include <memory>
#include <utility>

namespace quorvi::audio {

class RingShared {
 public:
  explicit RingShared(std::size_t capacity) : capacity_(capacity), data_(new float[capacity + 1]) {}
  std::size_t capacity() const { return capacity_; }

 private:
  friend class RingProducer;
  friend class RingConsumer;
  // One slot stays free so that head == tail means empty.
  std::size_t slots() const { return capacity_ + 1; }
  const std::size_t capacity_;
  std::unique_ptr<float[]> data_;
  alignas(64) std::atomic<std::size_t> head_{0};  // next write, owned by the producer
  alignas(64) std::atomic<std::size_t> tail_{0};  // next read, owned by the consumer
};

class RingProducer {
 public:
  RingProducer() = default;
  explicit RingProducer(std::shared_ptr<RingShared> ring) : ring_(std::move(ring)) {}

  bool push(float value) { return push_slice(&value, 1) == 1; }

  // Pushes as many as fit, oldest first; returns how many were taken.
  std::size_t push_slice(const float* values, std::size_t count) {
    if (!ring_) return 0;
    auto& r = *ring_;
    const std::size_t n = r.slots();
    const std::size_t head = r.head_.load(std::memory_order_relaxed);
    const std::size_t tail = r.tail_.load(std::memory_order_acquire);
    const std::size_t used = head >= tail ? head - tail : n - tail + head;
    const std::size_t take = std::min(count, r.capacity_ - used);
    const std::size_t first = std::min(take, n - head);
    std::copy_n(values, first, r.data_.get() + head);
    std::copy_n(values + first, take - first, r.data_.get());
    r.head_.store((head + take) % n, std::memory_order_release);
    return take;
  }

 private:
  std::shared_ptr<RingShared> ring_;
};

class RingConsumer {
 public:
  RingConsumer() = default;
  explicit RingConsumer(std::shared_ptr<RingShared> ring) : ring_(std::move(ring)) {}

  // Pops up to `count` samples, oldest first; returns how many.
  std::size_t pop_slice(float* out, std::size_t count) {
    if (!ring_) return 0;
    auto& r = *ring_;
    const std::size_t n = r.slots();
    const std::size_t tail = r.tail_.load(std::memory_order_relaxed);
    const std::size_t head = r.head_.load(std::memory_order_acquire);
    const std::size_t avail = head >= tail ? head - tail : n - tail + head;
    const std::size_t take = std::min(count, avail);
    const std::size_t first = std::min(take, n - tail);
    std::copy_n(r.data_.get() + tail, first, out);
    std::copy_n(r.data_.get(), take - first, out + first);
    r.tail_.store((tail + take) % n, std::memory_order_release);
    return take;
  }

  std::size_t size() const {
    if (!ring_) return 0;
    const std::size_t n = ring_->slots();
    const std::size_t tail = ring_->tail_.load(std::memory_order_relaxed);
    const std::size_t head = ring_->head_.load(std::memory_order_acquire);
    return head >= tail ? head - tail : n - tail + head;
  }
  bool valid() const { return ring_ != nullptr; }

 private:
  std::shared_ptr<RingShared> ring_;
};

inline std::pair<RingProducer, RingConsumer> make_ring(std::size_t capacity) {
  auto shared = std::make_shared<RingShared>(capacity);
  return {RingProducer(shared), RingConsumer(shared)};
}

}  // namespace quorvi::audio
