#pragma once
// credential_process: the command line is split into words (quotes and backslashes as a
// POSIX shell reads them) and run directly, without a shell.
#include <string>
#include <vector>

#include "aws/credentials.h"

namespace tw::aws {

std::vector<std::string> split_command_line(std::string_view line);
AwsResult<Credentials> process_credentials(const std::string& command_line);

}  // namespace tw::aws
