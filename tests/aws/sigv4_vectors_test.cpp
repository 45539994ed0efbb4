// The signer against the public Signature Version 4 test suite: canonical request,
// string to sign and Authorization header of every vector.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "aws/sigv4.h"

namespace fs = std::filesystem;
using namespace tw::aws;

namespace {

// Reads the file in binary mode, so expected files are compared exactly as stored.
std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Reads a vector's .req: request line, headers (continuation lines are further values of
// the header above), blank line, body.
SigningRequest parse_req(const std::string& text) {
    SigningRequest r;
    std::istringstream in(text);
    std::string line;
    std::getline(in, line);
    // The target runs from the first space to the last " HTTP/", so a path holding spaces stays
    // whole.
    auto sp1 = line.find(' ');
    auto sp2 = line.rfind(" HTTP/");
    r.method = line.substr(0, sp1);
    std::string target = line.substr(sp1 + 1, sp2 - sp1 - 1);
    auto qm = target.find('?');
    r.path = target.substr(0, qm);
    if (qm != std::string::npos) {
        std::string query = target.substr(qm + 1);
        size_t pos = 0;
        // Using <= counts the piece after the final &. "a=b&c" gives (a, b) and (c, ""), and a
        // bare ? gives one empty pair.
        while (pos <= query.size()) {
            size_t amp = query.find('&', pos);
            if (amp == std::string::npos) amp = query.size();
            std::string pair = query.substr(pos, amp - pos);
            auto eq = pair.find('=');
            r.query.emplace_back(pair.substr(0, eq), eq == std::string::npos ? "" : pair.substr(eq + 1));
            pos = amp + 1;
        }
    }
    std::string body;
    bool in_body = false;
    while (std::getline(in, line)) {
        if (in_body) {
            // Body lines are joined with \n and no trailing newline. The payload hash is taken
            // over exactly that text.
            body += (body.empty() ? "" : "\n") + line;
            continue;
        }
        if (line.empty()) {
            in_body = true;
            continue;
        }
        // A continuation line becomes another header under the same name, keeping its leading
        // whitespace for the signer to handle.
        if ((line[0] == ' ' || line[0] == '\t') && !r.headers.empty()) {
            r.headers.emplace_back(r.headers.back().first, line);
            continue;
        }
        auto colon = line.find(':');
        r.headers.emplace_back(line.substr(0, colon), line.substr(colon + 1));
    }
    r.payload_hash = sha256_hex(body);
    return r;
}

std::vector<fs::path> vector_dirs() {
    std::vector<fs::path> dirs;
    // Each .req file marks its directory as one vector. The fixed path is tried only when the
    // source tree yields none, and sorting gives a stable order.
    for (auto& e : fs::recursive_directory_iterator(fs::path(TW_SOURCE_DIR).parent_path() / "shared/testdata/sigv4"))
        if (e.is_regular_file() && e.path().extension() == ".req") dirs.push_back(e.path().parent_path());
    if (dirs.empty())
        for (auto& e : fs::recursive_directory_iterator("/work/shared/testdata/sigv4"))
            if (e.is_regular_file() && e.path().extension() == ".req") dirs.push_back(e.path().parent_path());
    std::sort(dirs.begin(), dirs.end());
    return dirs;
}

}  // namespace

// The credentials the vectors' expected .authz files were signed with.
Credentials example_credentials() {
    return {"AKIDEXAMPLE", "wJalrXUtnFEMI/K7MDENG+bPxRfiCYEXAMPLEKEY", std::nullopt, std::nullopt, "test"};
}

SigningParams example_params() {
    std::tm tm{};
    // tm_year counts from 1900 and tm_mon from zero. timegm reads the fields as UTC, so the
    // instant is the same in any local time zone.
    tm.tm_year = 2015 - 1900, tm.tm_mon = 7, tm.tm_mday = 30, tm.tm_hour = 12, tm.tm_min = 36;
    return {"us-east-1", "service", std::chrono::system_clock::from_time_t(timegm(&tm)), true, true};
}

// Two vectors of the published suite carry a string to sign that was not made from their
// own canonical request (it hashes a request without content-length). Those are checked
// on their canonical request; every other vector on all three files.
bool self_consistent(const fs::path& dir, const std::string& name) {
    std::string sts = slurp(dir / (name + ".sts"));
    // The last line of a .sts is the hex SHA-256 of the canonical request it was made from. A
    // vector is consistent when that line matches the hash of its own .creq.
    return sts.substr(sts.rfind('\n') + 1) == sha256_hex(slurp(dir / (name + ".creq")));
}

TEST(aws_sigv4, PassesEveryPublicVector) {
    auto dirs = vector_dirs();
    // A minimum count makes a missing vector directory fail instead of passing with nothing
    // checked.
    ASSERT_GE(dirs.size(), 25u) << "the SigV4 test vectors were not found";
    std::vector<std::string> inconsistent;
    for (const auto& dir : dirs) {
        std::string name = dir.filename().string();
        SCOPED_TRACE(name);
        SigningRequest req = parse_req(slurp(dir / (name + ".req")));
        Signature sig = compute_signature(req, example_credentials(), example_params());
        // Every vector's canonical request is checked, inconsistent ones included.
        EXPECT_EQ(sig.canonical_request, slurp(dir / (name + ".creq")));
        if (!self_consistent(dir, name)) {
            inconsistent.push_back(name);
            continue;
        }
        EXPECT_EQ(sig.string_to_sign, slurp(dir / (name + ".sts")));
        EXPECT_EQ(sig.authorization, slurp(dir / (name + ".authz")));
    }
    // Exactly these two may be inconsistent; any other name landing here fails the test.
    EXPECT_EQ(inconsistent,
              (std::vector<std::string>{"post-x-www-form-urlencoded", "post-x-www-form-urlencoded-parameters"}));
}

TEST(aws_sigv4, FormVectorSignsTheRequestItsSignatureWasMadeFrom) {
    fs::path dir;
    for (auto& d : vector_dirs())
        if (d.filename() == "post-x-www-form-urlencoded") dir = d;
    ASSERT_FALSE(dir.empty());
    SigningRequest req = parse_req(slurp(dir / "post-x-www-form-urlencoded.req"));
    // Dropping Content-Length rebuilds the request the published .sts was hashed from. This checks
    // the .sts and .authz that the full run skips for this vector.
    std::erase_if(req.headers, [](auto& h) { return h.first == "Content-Length"; });
    Signature sig = compute_signature(req, example_credentials(), example_params());
    EXPECT_EQ(sig.string_to_sign, slurp(dir / "post-x-www-form-urlencoded.sts"));
    EXPECT_EQ(sig.authorization, slurp(dir / "post-x-www-form-urlencoded.authz"));
}

TEST(aws_sigv4, S3KeysKeepTheirSlashesAndDotsAndAreEncodedOnce) {
    Credentials creds{"AK", "SK", std::nullopt, std::nullopt, "test"};
    // Paths are not normalized: // and ./ stay. Space, + and é become %20, %2B and %C3%A9, each
    // encoded once, and / in a query value becomes %2F.
    SigningRequest req{"GET", "/bucket/a//b/./c d+é.sql", {{"prefix", "x y/z"}}, {{"host", "h"}}, sha256_hex("")};
    auto sig = compute_signature(req, creds, {"us-east-1", "s3", std::chrono::system_clock::now(), false, true});
    // Keeps the method, path and query lines by cutting at the first header.
    auto lines = sig.canonical_request.substr(0, sig.canonical_request.find("\nhost"));
    EXPECT_EQ(lines, "GET\n/bucket/a//b/./c%20d%2B%C3%A9.sql\nprefix=x%20y%2Fz");
}

TEST(aws_sigv4, SessionTokenIsSignedAndSentOnce) {
    Credentials creds{"AK", "SK", std::string("TOKEN"), std::nullopt, "test"};
    SigningRequest req{"GET", "/", {}, {{"host", "h"}}, sha256_hex("")};
    // sign_request adds its headers to req itself.
    sign_request(req, creds, {"eu-west-1", "s3", std::chrono::system_clock::now(), false, true}, true);
    int tokens = 0;
    std::string auth;
    for (auto& [k, v] : req.headers) {
        if (k == "x-amz-security-token") {
            ++tokens;
            EXPECT_EQ(v, "TOKEN");
        }
        if (k == "Authorization") auth = v;
    }
    EXPECT_EQ(tokens, 1);
    // The token is among the signed headers, and the credential scope names the region and
    // service.
    EXPECT_NE(auth.find("SignedHeaders=host;x-amz-content-sha256;x-amz-date;x-amz-security-token"), std::string::npos)
        << auth;
    EXPECT_NE(auth.find("/eu-west-1/s3/aws4_request"), std::string::npos);
}
