// Feeds the "3297" packet readers (and the frame readers they hand over to)
// arbitrary bytes.

#include "tests/fuzz/DeviceFramingFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return fuzz::FuzzDeviceFraming(data, size, true);
}
