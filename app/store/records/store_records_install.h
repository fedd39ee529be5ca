#pragma once
// Joins the store records to the route-extra codec: "Access" and "StoreCredit" objects
// travel as their map forms, tagged. The app root calls it before any extra is read.

namespace velmor::app {

void installStoreRecords();

} // namespace velmor::app
