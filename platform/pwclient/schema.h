// The datasource schema (see schema.cpp for the tables and what they hold).
#pragma once

#ifndef PWCLIENT_INTERNAL
#error "a private header of the pwclient library; include pwclient/aaapi.h or pwclient/datasource.h"
#endif

namespace pwc {
extern const char* const kSchemaSql;
// Who made each document and when, when it last changed and when it was last checked out (ms since
// 1970, UTC). Made on every writable open (IF NOT EXISTS), so that datasources made before it get it;
// a document without a row has none of these known.
extern const char* const kDocHistorySql;
// The change stamps (a datasource-wide counter and each document's last raise of it), made on every
// writable open as kDocHistorySql is; kRaiseCounterSql and kRecordStampSql (?1 table, ?2 record) raise
// the stamps of the documents an attribute record write touches.
extern const char* const kChangeStampSql;
extern const char* const kRaiseCounterSql;
// Set memberships that follow their documents and ids never given twice, made on every writable
// open after the stamps; the queries give the next document and set id.
extern const char* const kSetMembershipSql;
extern const char* const kNextDocumentIdSql;
extern const char* const kNextSetIdSql;
extern const char* const kRecordStampSql;
// The SQL expression of the current time in ms since 1970, UTC.
constexpr const char* kNowMs = "CAST(ROUND((julianday('now') - 2440587.5) * 86400000) AS INTEGER)";
// meta row ('format', kFormatName) marks a datasource file.
constexpr const char* kFormatName = "corvane-datasource";
}  // namespace pwc
