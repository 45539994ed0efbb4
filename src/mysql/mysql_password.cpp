/*
 * Fills a missing connection password from the keychain and leaves a present one, even if empty,
 * alone.
 */
#include "mysql/mysql_password.h"

#include "lib/store/keychain.h"

namespace tw {

Status fill_mysql_password(std::string_view import_id, MysqlConn& conn) {
    if (conn.password) return {};
    auto stored = TRY(keychain_get(mysql_password_account(import_id)));
    conn.password = stored.value_or(std::string{});
    return {};
}

}  // namespace tw
