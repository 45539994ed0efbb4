#pragma once
// The MySQL password of an import's connection, from the credential store when absent.
#include <string_view>

#include "common/result.h"
#include "lib/store/records.h"

namespace tw {

// A present password (also the empty text) is kept. An absent one is read from the store
// under "mysql:{id}:password": a value becomes the password, no item the empty text; a
// store failure is the error.
Status fill_mysql_password(std::string_view import_id, MysqlConn& conn);

}  // namespace tw
