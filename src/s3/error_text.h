#pragma once
#include <string>

#include "aws/error.h"

namespace tw {

// "Code: Message" or "Code" for a service error that names a code; otherwise the client's
// description, each cause after ": ", then " (detail)".
std::string aws_error_text(const aws::AwsError& error);

}  // namespace tw
