#pragma once

// The entry points libFuzzer calls, declared as it declares them: each fuzzer
// defines them.

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerInitialize (int* argc, char*** argv);
extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size);
