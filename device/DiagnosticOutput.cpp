#include "device/DiagnosticOutput.h"

#include <cstdio>
#include <memory>
#include <mutex>
#include <utility>

namespace zentrova::util {

namespace {

struct WriterSlot {
  std::mutex mutex;
  std::shared_ptr<const DiagnosticWriter> writer;
};

// Never destroyed: a worker that is still writing while the process exits finds it intact.
WriterSlot& Slot() {
  static WriterSlot* const slot = new WriterSlot;
  return *slot;
}

}  // namespace

void SetDiagnosticWriter(DiagnosticWriter writer) {
  WriterSlot& slot = Slot();
  std::shared_ptr<const DiagnosticWriter> next;
  if (writer) next = std::make_shared<const DiagnosticWriter>(std::move(writer));
  std::lock_guard<std::mutex> lock(slot.mutex);
  slot.writer = std::move(next);
}

void WriteDiagnostic(const std::string& text) {
  WriterSlot& slot = Slot();
  std::shared_ptr<const DiagnosticWriter> writer;
  {
    std::lock_guard<std::mutex> lock(slot.mutex);
    writer = slot.writer;
  }
  // Called outside the slot's lock: a writer takes locks of its own.
  if (writer) {
    (*writer)(text);
    return;
  }
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
}

}  // namespace zentrova::util
