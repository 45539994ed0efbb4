#include "mysql/client.h"

#include <fmt/format.h>

#include "mysql/option_file.h"
#include "common/text.h"

namespace tw {

Command mysql_command(const std::string& program, std::string_view host,
                      const std::filesystem::path& option_file) {
    Command command(program);
    // The client insists on this option coming first.
    command.arg(fmt::format("--defaults-extra-file={}", option_file.string()));
    // Only the exact name "localhost" (or no host) means the local socket; any other host,
    // 127.0.0.1 included, goes over TCP to the port of the option file.
    std::string_view trimmed = trim(host);
    if (!trimmed.empty() && trimmed != "localhost") command.arg("--protocol=TCP");
    return command;
}

std::string start_error_text(std::string_view program, std::string_view error) {
    return fmt::format("Failed to start {}: {}", program, error);
}

namespace {

std::string run_error_text(const MysqlConn& conn, std::string_view error) {
    return fmt::format("Failed to run {}: {}", conn.mysql_path, error);
}

}  // namespace

Result<std::string> run_mysql_query(const MysqlConn& conn, std::string_view statement) {
    ClientOptionFile option_file(TRY(write_client_option_file(conn)));
    Command command = mysql_command(std::string(trim(conn.mysql_path)), conn.host, option_file.path());
    command.arg("-N").arg("-B").arg("-e").arg(std::string(statement));
    command.stdin_mode = Stdio::Null;
    command.stdout_mode = Stdio::Pipe;
    command.stderr_mode = Stdio::Pipe;

    auto child = Child::spawn(command);
    if (!child) return fail(run_error_text(conn, child.error()));
    auto output = child->wait_with_output();
    if (!output) return fail(run_error_text(conn, output.error()));
    if (output->status.success()) return utf8_lossy(output->out);
    return fail(std::string(trim(utf8_lossy(output->err))));
}

Status run_mysql_sql(const MysqlConn& conn, const std::string& database, std::string_view sql) {
    ClientOptionFile option_file(TRY(write_client_option_file(conn)));
    Command command = mysql_command(std::string(trim(conn.mysql_path)), conn.host, option_file.path());
    // "--" ends the options: a name such as "--execute=..." stays a database name.
    command.arg("--").arg(database);
    command.stdin_mode = Stdio::Pipe;
    command.stdout_mode = Stdio::Null;
    command.stderr_mode = Stdio::Pipe;

    auto child = Child::spawn(command);
    if (!child) return fail(run_error_text(conn, child.error()));
    // A client that exits early breaks the pipe; its exit status tells what went wrong.
    (void)write_all(child->stdin_pipe().get(), sql);
    child->stdin_pipe().reset();
    auto output = child->wait_with_output();
    if (!output) return fail(output.error());
    if (output->status.success()) return {};
    return fail(std::string(trim(utf8_lossy(output->err))));
}

}  // namespace tw
