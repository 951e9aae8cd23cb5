// The datasource schema (see schema.cpp for the tables and what they hold).
#pragma once

#ifndef PWCLIENT_INTERNAL
#error "a private header of the pwclient library; include pwclient/aaapi.h or pwclient/datasource.h"
#endif

namespace pwc {
extern const char* const kSchemaSql;
// meta row ('format', kFormatName) marks a datasource file.
constexpr const char* kFormatName = "corvane-datasource";
}  // namespace pwc
