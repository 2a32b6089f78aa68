#include "video/doorbell.h"

void Doorbell::Ring() {
  // Taken, so that a waiter between its check and its wait cannot miss the ring.
  {
    std::lock_guard<std::mutex> lock(mutex);
    rings.fetch_add(1);
  }
  wake.notify_all();
}
