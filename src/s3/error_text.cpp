/*
 * Words an AWS error: a service error with a code gives its code and message, and anything else
 * gives its chain of causes and detail.
 */
#include "s3/error_text.h"

namespace tw {

std::string aws_error_text(const aws::AwsError& error) {
    if (error.kind == aws::ErrorKind::Service && error.code) {
        if (error.message) return *error.code + ": " + *error.message;
        return *error.code;
    }
    return error.chain_text() + " (" + error.detail + ")";
}

}  // namespace tw
