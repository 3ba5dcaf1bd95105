// The dialect a saved connection's SQL is written and read in.
#pragma once
#include "dialect.h"

namespace app {

struct Host;

// Its driver's; for an ODBC source the server's once connected (a MySQL or
// MariaDB server reads names and text in its own forms); PostgreSQL's
// without a connection.
Dialect host_dialect(const Host* h);

}  // namespace app
