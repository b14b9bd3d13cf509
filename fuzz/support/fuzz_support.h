// Shared set-up of the loader fuzz targets: a small virtual PC, a private temporary working
// directory, and a check that every input leaves no far block, DOS handle, EMS or XMS block
// behind (a leak aborts, so the fuzzer reports it like a crash).
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/bitmap.h"
#include "formats/loader.h"

// Writes the input to a file in the private directory and returns its name.
const char* WriteFuzzInput(const uint8_t* data, size_t size);

// Aborts when the private directory holds anything but the input file (a temporary file of a disk
// BitMap, or an output that a failed operation left behind).
void CheckOnlyInputLeft();

// Runs an operation that reads the input file and writes `output`, with writes capped at 16 MB,
// then aborts unless the input kept its bytes, the codec is idle and nothing but the input is
// left behind (the output is removed first). `operation` receives the input's name.
void FuzzFileOperation(const uint8_t* data, size_t size, const char* output,
                       void (*operation)(const char* input, const char* output,
                                         const void* context),
                       const void* context);

// Loads the input with `load` into fresh BitMaps, once into memory and once file-backed (reading
// rows back), frees everything and checks that nothing was left behind.
void FuzzLoader(LoaderFn load, const uint8_t* data, size_t size);
