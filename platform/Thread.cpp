/*
 * Runs a callable on a pthread, with its state shared between the owning object and the running
 * thread. Start hands the thread its own reference through a heap-allocated holder, and Join makes
 * the object ready for another Start.
 */
#include "platform/Thread.h"

#include <pthread.h>

#include <mutex>

namespace platform {

struct Thread::State {
  std::function<void()> body;
  pthread_t handle{};
  std::atomic<bool> finished{false};
  bool joinable = false;
};

namespace {
void* Run(void* argument) {
  // The thread keeps its own reference so the state outlives the object's
  // members even if the body runs long.
  auto* holder = static_cast<std::shared_ptr<void>*>(argument);
  auto state = std::static_pointer_cast<Thread::State>(*holder);
  delete holder;
  state->body();
  // Destroys whatever the body captured before Finished() can answer true.
  state->body = nullptr;
  state->finished.store(true);
  return nullptr;
}
}  // namespace

Thread::~Thread() { Join(); }

bool Thread::Start(std::function<void()> body, size_t stackSize) {
  if (state_ && state_->joinable) return false;
  auto state = std::make_shared<State>();
  state->body = std::move(body);
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  if (stackSize > 0) {
    // pthread_attr_setstacksize rejects a size below the minimum, so a small request is raised to
    // it.
    if (stackSize < static_cast<size_t>(PTHREAD_STACK_MIN)) stackSize = PTHREAD_STACK_MIN;
    pthread_attr_setstacksize(&attributes, stackSize);
  }
  auto* holder = new std::shared_ptr<void>(state);
  int result = pthread_create(&state->handle, &attributes, &Run, holder);
  pthread_attr_destroy(&attributes);
  if (result != 0) {
    // Run never began, so the holder is still ours to free; state_ keeps its earlier value.
    delete holder;
    return false;
  }
  state->joinable = true;
  state_ = std::move(state);
  return true;
}

bool Thread::Started() const { return state_ && state_->joinable; }

bool Thread::Finished() const { return !state_ || state_->finished.load(); }

void Thread::Join() {
  if (!state_ || !state_->joinable) return;
  pthread_join(state_->handle, nullptr);
  state_->joinable = false;
}

}  // namespace platform
