#pragma once
// The application's main-thread executor: one GLib idle source drains a queue, so posted
// tasks run on the main loop in the order they were posted, never inline.
#include <glib.h>

#include <deque>
#include <mutex>

#include "platform/runtime/runtime.h"

namespace quorvi::runtime {

class GlibExecutor final : public MainExecutor {
 public:
  void post(Task task) override {
    bool schedule = false;
    {
      std::lock_guard lk(m_);
      queue_.push_back(std::move(task));
      if (!scheduled_) schedule = scheduled_ = true;
    }
    if (schedule) g_idle_add_full(G_PRIORITY_DEFAULT, &GlibExecutor::drain, this, nullptr);
  }

 private:
  static gboolean drain(gpointer self_ptr) {
    auto* self = static_cast<GlibExecutor*>(self_ptr);
    std::deque<Task> batch;
    {
      std::lock_guard lk(self->m_);
      batch.swap(self->queue_);
      self->scheduled_ = false;
    }
    for (auto& t : batch) t();
    return G_SOURCE_REMOVE;
  }
  std::mutex m_;
  std::deque<Task> queue_;
  bool scheduled_ = false;
};

}  // namespace quorvi::runtime
