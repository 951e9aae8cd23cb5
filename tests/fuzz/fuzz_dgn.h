// Entry points of the design-file fuzz targets, shared by the libFuzzer mains and the regression
// test that replays every crash kept in crashes/.
#pragma once

#include <cstddef>
#include <cstdint>

// The whole run of sheetprobe on a design file: extraction, loading, report, thumbnail, clean-up.
int FuzzDesignFile(const uint8_t* data, size_t size);
// The scanners on one inflated cache: scales, levels, references, graphic scan, model header.
int FuzzCache(const uint8_t* data, size_t size);
