// The datasource schema (see schema.cpp for the tables and what they hold).
#pragma once

namespace pwc {
extern const char* const kSchemaSql;
// meta row ('format', kFormatName) marks a datasource file.
constexpr const char* kFormatName = "corvane-datasource";
}  // namespace pwc
