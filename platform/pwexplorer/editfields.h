// Shows the client's attribute edit fields in the add-in's dialogs: each field the add-in makes
// on one of its windows becomes a control of that window for UI scripts and transcripts, named
// by its row's label and settable only while the field is writable.
#pragma once

namespace explorer {

void WireEditFields();

}  // namespace explorer
