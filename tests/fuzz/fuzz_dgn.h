// Entry points of the design-file fuzz targets dgn_file and dgn_cache, shared by their two mains.
#pragma once

#include <cstddef>
#include <cstdint>

// The whole run of sheetprobe on a design file: extraction, loading, report, thumbnail, clean-up.
int FuzzDesignFile(const uint8_t* data, size_t size);
// The scanners on one inflated cache: scales, levels, references, graphic scan, model header.
int FuzzCache(const uint8_t* data, size_t size);
