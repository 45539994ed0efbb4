#pragma once
// A failed AWS call. A service error (the service answered with an error status) keeps
// its HTTP status, the error document's code and message and the response headers; every
// other failure (not built, not signed, not sent, unreadable answer, a body cut short)
// has no response and is described by the client's own texts.
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "aws/http_types.h"

namespace tw::aws {

enum class ErrorKind {
    Service,      // the service answered with an error status
    Credentials,  // the credential chain gave no credentials
    Construction, // the request could not be built or signed
    Transport,    // connection, TLS, time-out: no response
    Response,     // an answer arrived but could not be read
    Body,         // a streamed body failed after its headers arrived
};

struct AwsError {
    ErrorKind kind = ErrorKind::Transport;
    int status = 0;                       // HTTP status when a response came back
    std::optional<std::string> code;      // from the error document
    std::optional<std::string> message;   // from the error document
    std::optional<std::string> request_id;
    HeaderList headers;                   // response headers (lower-case names)
    std::string description;              // the client's short description of the failure
    std::vector<std::string> causes;      // underlying causes, outermost first
    std::string detail;                   // detailed rendering for the parenthesis

    bool has_response() const { return status != 0; }
    const std::string* header(std::string_view name) const;
    // The description followed by each cause after ": " (no detail).
    std::string chain_text() const;
};

template <class T>
using AwsResult = std::expected<T, AwsError>;

inline std::unexpected<AwsError> fail_aws(AwsError e) { return std::unexpected<AwsError>(std::move(e)); }

}  // namespace tw::aws
