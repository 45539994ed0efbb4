#!/usr/bin/env python3
"""Stand-in AWS endpoints on 127.0.0.1 for the faults and services the real test servers lack.

Command line:
    python3 tests/stubs/aws_stub.py [--port-file FILE] [--cut-after BYTES] [--cut-total BYTES]

Prints "aws stub listening on 127.0.0.1:PORT" (and writes PORT to FILE) once it accepts
connections; stop it by its pid. Every request is answered in the real wire format:

STS (POST /, Query API form, SigV4 checked against the keys below or ones the stub issued):
    GetCallerIdentity -> Arn "arn:aws:iam::123456789012:user/<access key id that signed>"
    AssumeRole        -> new temporary credentials (key id "ASIAROLE<n>")
    AssumeRoleWithWebIdentity (unsigned) -> credentials when WebIdentityToken is "web-token"
    wrong signature -> 403 ErrorResponse SignatureDoesNotMatch; unknown key -> InvalidClientTokenId
SSO portal: GET /federation/credentials?account_id&role_name with x-amz-sso_bearer_token "sso-token"
Container:  GET /container-creds with Authorization "container-auth"
IMDSv2:     PUT /latest/api/token, then GET /latest/meta-data/... with x-aws-ec2-metadata-token
S3 (path style, SigV4 checked for GET/HEAD), by bucket name:
    loc-eu / loc-none / loc-empty / loc-west2: GetBucketLocation answers EU / an empty namespaced
                element / a bare empty element / us-west-2
    moved:      GetBucketLocation 403 AccessDenied, HeadBucket 301 with x-amz-bucket-region ap-southeast-2
    refused:    both probes 403 without a region header
    head-ok:    GetBucketLocation 403, HeadBucket 200 with x-amz-bucket-region eu-north-1
    any bucket: ListObjectsV2 answers one object "signed-in-<region of the signature>.sql"
    pages / pages-fail: three pages of dumps (the newest on page 3); pages-fail refuses page 3
    quirks:     objects with a quoted ETag, a size of -5, a missing LastModified, equal instants and
                a key made of one blank (whatever the prefix)
    flaky:      every second request answers 503 SlowDown
    cut-once:   the first ListObjectsV2 answer of each URL breaks off mid-body, the next is whole
    same-token / empty-token: truncated pages whose NextContinuationToken is always "again" / empty;
                from the fourth request on they answer 400 TooManyPages, so a client that loops fails
    cut-body:   GetObject sends Content-Length --cut-total (default 1 MiB) but closes the connection
                after --cut-after bytes (default 65536), in 16 KiB chunks
    GetObject of another bucket: 100000 bytes of "x"
GET /stub/connections (unsigned): the number of TCP connections accepted so far, as text.
Keys: AKIDSTATIC/static-secret, AKIDPROFILE/profile-secret, AKIDSOURCE/source-secret,
AKIDENV/env-secret, AKIDPROC/proc-secret, S3RVER/S3RVER (the S3 test server's key), and
AKIDNOACCOUNT/noaccount-secret (GetCallerIdentity answers without Account); every issued
credential is remembered.
"""
import argparse
import datetime
import hashlib
import hmac
import itertools
import json
import sys
import threading
import urllib.parse
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

SECRETS = {
    "AKIDSTATIC": "static-secret",
    "AKIDPROFILE": "profile-secret",
    "AKIDSOURCE": "source-secret",
    "AKIDENV": "env-secret",
    "AKIDPROC": "proc-secret",
    "AKIDNOACCOUNT": "noaccount-secret",
    "S3RVER": "S3RVER",
}
TOKENS = {}  # access key id -> session token it was issued with
LOCK = threading.Lock()
COUNTER = itertools.count(1)
FLAKY = {}
PAGE_REQUESTS = {}
ACCEPTED = [0]  # TCP connections so far
IMDS_TOKEN = "imds-token-1"
ARGS = None


def issue(prefix):
    n = next(COUNTER)
    key, secret, token = f"{prefix}{n}", f"{prefix.lower()}-secret-{n}", f"{prefix.lower()}-token-{n}"
    with LOCK:
        SECRETS[key] = secret
        TOKENS[key] = token
    return key, secret, token


def expiry():
    return (datetime.datetime.utcnow() + datetime.timedelta(hours=1)).strftime("%Y-%m-%dT%H:%M:%SZ")


def q(s):
    return urllib.parse.quote(s, safe="-_.~")


def check_sigv4(method, raw_path, headers, body):
    """None when the request is signed right, else (code, message)."""
    auth = headers.get("Authorization", "")
    if not auth.startswith("AWS4-HMAC-SHA256 "):
        return ("MissingAuthenticationToken", "Request is missing Authentication Token")
    parts = dict(p.strip().split("=", 1) for p in auth[len("AWS4-HMAC-SHA256 "):].split(","))
    key, date, region, service, _ = parts["Credential"].split("/")
    signed = parts["SignedHeaders"].split(";")
    with LOCK:
        secret = SECRETS.get(key)
        token = TOKENS.get(key)
    if secret is None:
        return ("InvalidClientTokenId", "The security token included in the request is invalid.")
    if token is not None and headers.get("x-amz-security-token") != token:
        return ("InvalidClientTokenId", "The security token included in the request is invalid.")
    path, _, query = raw_path.partition("?")
    pairs = urllib.parse.parse_qsl(query, keep_blank_values=True)
    cquery = "&".join(f"{q(k)}={q(v)}" for k, v in sorted(pairs))
    cpath = q(urllib.parse.unquote(path)).replace("%2F", "/")
    cheaders = "".join(f"{h}:{' '.join(headers.get(h, '').split())}\n" for h in signed)
    payload = headers.get("x-amz-content-sha256") or hashlib.sha256(body).hexdigest()
    creq = "\n".join([method, cpath, cquery, cheaders, ";".join(signed), payload])
    amz_date = headers.get("x-amz-date", "")
    scope = f"{date}/{region}/{service}/aws4_request"
    sts = "\n".join(["AWS4-HMAC-SHA256", amz_date, scope, hashlib.sha256(creq.encode()).hexdigest()])
    k = ("AWS4" + secret).encode()
    for part in (date, region, service, "aws4_request"):
        k = hmac.new(k, part.encode(), hashlib.sha256).digest()
    if hmac.new(k, sts.encode(), hashlib.sha256).hexdigest() != parts["Signature"]:
        return ("SignatureDoesNotMatch", "The request signature we calculated does not match the signature you provided.")
    return None


def signer(headers):
    cred = headers.get("Authorization", "").split("Credential=")[-1].split(",")[0].split("/")
    return cred[0], (cred[2] if len(cred) > 2 else "")


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *a):
        pass

    def setup(self):
        super().setup()
        with LOCK:
            ACCEPTED[0] += 1

    def send(self, status, body=b"", ctype="text/xml", headers=()):
        if isinstance(body, str):
            body = body.encode()
        self.send_response(status)
        self.send_header("Content-Type", ctype)
        self.send_header("Content-Length", str(len(body)))
        for k, v in headers:
            self.send_header(k, v)
        self.end_headers()
        if self.command != "HEAD":
            self.wfile.write(body)

    def body(self):
        n = int(self.headers.get("Content-Length") or 0)
        return self.rfile.read(n) if n else b""

    # --- STS -----------------------------------------------------------------------------
    def sts_error(self, code, message, status=403):
        self.send(status, f"<ErrorResponse xmlns=\"https://sts.amazonaws.com/doc/2011-06-15/\"><Error><Type>Sender</Type>"
                          f"<Code>{code}</Code><Message>{message}</Message></Error><RequestId>req-1</RequestId></ErrorResponse>")

    def sts_creds(self, action, prefix):
        key, secret, token = issue(prefix)
        self.send(200, f"<{action}Response><{action}Result><Credentials><AccessKeyId>{key}</AccessKeyId>"
                       f"<SecretAccessKey>{secret}</SecretAccessKey><SessionToken>{token}</SessionToken>"
                       f"<Expiration>{expiry()}</Expiration></Credentials></{action}Result></{action}Response>")

    def do_POST(self):
        raw = self.body()
        form = dict(urllib.parse.parse_qsl(raw.decode(), keep_blank_values=True))
        action = form.get("Action")
        if action == "AssumeRoleWithWebIdentity":
            if form.get("WebIdentityToken") != "web-token":
                return self.sts_error("InvalidIdentityToken", "Couldn't retrieve verification key from your identity provider")
            return self.sts_creds(action, "ASIAWEB")
        bad = check_sigv4("POST", self.path, self.headers, raw)
        if bad:
            return self.sts_error(*bad)
        if action == "GetCallerIdentity":
            key, _ = signer(self.headers)
            account = "" if key == "AKIDNOACCOUNT" else "<Account>123456789012</Account>"
            return self.send(200, f"<GetCallerIdentityResponse><GetCallerIdentityResult>"
                                  f"<Arn>arn:aws:iam::123456789012:user/{key}</Arn><UserId>U1</UserId>{account}"
                                  f"</GetCallerIdentityResult></GetCallerIdentityResponse>")
        if action == "AssumeRole":
            if not form.get("RoleArn") or not form.get("RoleSessionName"):
                return self.sts_error("ValidationError", "RoleArn and RoleSessionName are required", 400)
            return self.sts_creds(action, "ASIAROLE")
        return self.sts_error("InvalidAction", f"Could not find operation {action}", 400)

    # --- IMDSv2 --------------------------------------------------------------------------
    def do_PUT(self):
        self.body()
        if self.path == "/latest/api/token" and self.headers.get("x-aws-ec2-metadata-token-ttl-seconds"):
            return self.send(200, IMDS_TOKEN, "text/plain")
        self.send(400, "", "text/plain")

    def imds(self):
        if self.headers.get("x-aws-ec2-metadata-token") != IMDS_TOKEN:
            return self.send(401, "", "text/plain")
        if self.path == "/latest/meta-data/placement/region":
            return self.send(200, "ca-central-1", "text/plain")
        if self.path == "/latest/meta-data/iam/security-credentials/":
            return self.send(200, "stub-role", "text/plain")
        if self.path == "/latest/meta-data/iam/security-credentials/stub-role":
            key, secret, token = issue("ASIAIMDS")
            return self.send(200, json.dumps({"Code": "Success", "Type": "AWS-HMAC", "AccessKeyId": key,
                                              "SecretAccessKey": secret, "Token": token, "Expiration": expiry()}),
                             "text/plain")
        self.send(404, "", "text/plain")

    # --- GET / HEAD ----------------------------------------------------------------------
    def do_HEAD(self):
        self.do_GET()

    def do_GET(self):
        path, _, query = self.path.partition("?")
        params = dict(urllib.parse.parse_qsl(query, keep_blank_values=True))
        if path.startswith("/latest/"):
            return self.imds()
        if path == "/stub/connections":
            with LOCK:
                return self.send(200, str(ACCEPTED[0]), "text/plain")
        if path == "/federation/credentials":
            if self.headers.get("x-amz-sso_bearer_token") != "sso-token":
                return self.send(401, json.dumps({"message": "Session token not found or invalid"}), "application/json")
            key, secret, token = issue("ASIASSO")
            ms = int((datetime.datetime.utcnow() + datetime.timedelta(hours=1)).timestamp() * 1000)
            return self.send(200, json.dumps({"roleCredentials": {"accessKeyId": key, "secretAccessKey": secret,
                                                                  "sessionToken": token, "expiration": ms}}),
                             "application/json")
        if path == "/container-creds":
            if self.headers.get("Authorization") != "container-auth":
                return self.send(403, json.dumps({"message": "bad token"}), "application/json")
            key, secret, token = issue("ASIACONT")
            return self.send(200, json.dumps({"AccessKeyId": key, "SecretAccessKey": secret, "Token": token,
                                              "Expiration": expiry()}), "application/json")
        self.s3(path, params)

    def s3_error(self, status, code, message, headers=()):
        body = "" if self.command == "HEAD" else (f"<?xml version=\"1.0\" encoding=\"UTF-8\"?><Error><Code>{code}</Code>"
                                                  f"<Message>{message}</Message><RequestId>r1</RequestId></Error>")
        self.send(status, body, "application/xml", headers)

    def s3(self, path, params):
        bad = check_sigv4(self.command, self.path, self.headers, b"")
        if bad:
            return self.s3_error(403, *bad)
        bucket, _, key = path.lstrip("/").partition("/")
        key = urllib.parse.unquote(key)
        _, region = signer(self.headers)
        if bucket == "flaky":
            with LOCK:
                FLAKY[self.path] = FLAKY.get(self.path, 0) + 1
                odd = FLAKY[self.path] % 2 == 1
            if odd:
                return self.s3_error(503, "SlowDown", "Please reduce your request rate.")
        if "location" in params:
            answers = {"loc-eu": "<LocationConstraint>EU</LocationConstraint>", "loc-none": "<LocationConstraint xmlns=\"http://s3.amazonaws.com/doc/2006-03-01/\"></LocationConstraint>",
                       "loc-empty": "<LocationConstraint/>", "loc-west2": "<LocationConstraint>us-west-2</LocationConstraint>"}
            if bucket in answers:
                return self.send(200, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>" + answers[bucket])
            return self.s3_error(403, "AccessDenied", "Access Denied")
        if self.command == "HEAD" and not key:
            if bucket == "moved":
                return self.send(301, "", "application/xml", [("x-amz-bucket-region", "ap-southeast-2")])
            if bucket == "head-ok":
                return self.send(200, "", "application/xml", [("x-amz-bucket-region", "eu-north-1")])
            return self.send(403, "", "application/xml")
        if params.get("list-type") == "2":
            if bucket == "cut-once":
                with LOCK:
                    FLAKY[self.path] = FLAKY.get(self.path, 0) + 1
                    first = FLAKY[self.path] == 1
                if first:
                    return self.cut_short(b"<?xml version=\"1.0\" encoding=\"UTF-8\"?><ListBucketResult>" + b" " * 4000, 8000)
            return self.list_objects(bucket, params, region)
        if key:
            return self.get_object(bucket, key)
        self.s3_error(400, "InvalidRequest", "unsupported")

    def list_objects(self, bucket, params, region):
        def obj(key, modified="2024-01-01T00:00:00.000Z", etag='"e"', size="10"):
            parts = [f"<Key>{key}</Key>"]
            if modified is not None:
                parts.append(f"<LastModified>{modified}</LastModified>")
            if etag is not None:
                parts.append(f"<ETag>{etag}</ETag>")
            if size is not None:
                parts.append(f"<Size>{size}</Size>")
            return "<Contents>" + "".join(parts) + "</Contents>"
        token = params.get("continuation-token")
        objs, next_token = [], None
        if bucket in ("pages", "pages-fail"):
            page = int(token or "1")
            if page == 3 and bucket == "pages-fail":
                return self.s3_error(403, "AccessDenied", "Access Denied")
            day = {1: "02", 2: "01", 3: "03"}[page]
            objs = [obj(f"p{page}/dump.sql.gz", f"2024-01-{day}T00:00:00.000Z"), obj(f"p{page}/notes.txt", "2025-01-01T00:00:00Z")]
            next_token = str(page + 1) if page < 3 else None
        elif bucket == "quirks":
            objs = [obj("a/quoted.sql", "2024-01-01T00:00:00.5Z", '"""123"""', "-5"),
                    obj("a/no-time.sql", None),
                    obj("a/first.gz", "2024-02-01T00:00:00.000Z"),
                    obj("a/second.zip", "2024-02-01T00:00:00.000Z", None, None),
                    obj(" ")]
        elif bucket in ("same-token", "empty-token"):
            with LOCK:
                PAGE_REQUESTS[bucket] = PAGE_REQUESTS.get(bucket, 0) + 1
                n = PAGE_REQUESTS[bucket]
            if n > 3:
                return self.s3_error(400, "TooManyPages", "the client kept asking for pages")
            objs = [obj(f"{bucket}-{n}.sql", f"2024-01-0{n}T00:00:00.000Z")]
            next_token = "again" if bucket == "same-token" else ""
        else:
            objs = [obj(f"signed-in-{region}.sql")]
        body = ["<?xml version=\"1.0\" encoding=\"UTF-8\"?><ListBucketResult>", f"<Name>{bucket}</Name>",
                f"<Prefix>{params.get('prefix', '')}</Prefix>", f"<KeyCount>{len(objs)}</KeyCount>",
                f"<IsTruncated>{'false' if next_token is None else 'true'}</IsTruncated>"]
        if next_token is not None:
            body.append(f"<NextContinuationToken>{next_token}</NextContinuationToken>")
        body += objs + ["</ListBucketResult>"]
        self.send(200, "".join(body), "application/xml")

    def cut_short(self, head, total):
        """A 200 that promises `total` bytes, sends `head` and closes the connection."""
        self.send_response(200)
        self.send_header("Content-Type", "application/xml")
        self.send_header("Content-Length", str(total))
        self.end_headers()
        self.wfile.write(head)
        self.wfile.flush()
        self.close_connection = True

    def get_object(self, bucket, key):
        if bucket == "cut-body":
            self.send_response(200)
            self.send_header("Content-Type", "application/octet-stream")
            self.send_header("Content-Length", str(ARGS.cut_total))
            self.end_headers()
            sent = 0
            while sent < ARGS.cut_after:
                n = min(16384, ARGS.cut_after - sent)
                self.wfile.write(b"c" * n)
                self.wfile.flush()
                sent += n
            self.close_connection = True
            return
        self.send(200, b"x" * 100000, "application/octet-stream", [("ETag", '"abc"')])


def main():
    global ARGS
    p = argparse.ArgumentParser()
    p.add_argument("--port-file")
    p.add_argument("--cut-after", type=int, default=65536)
    p.add_argument("--cut-total", type=int, default=1 << 20)
    ARGS = p.parse_args()
    server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    port = server.server_address[1]
    if ARGS.port_file:
        with open(ARGS.port_file + ".tmp", "w") as f:
            f.write(str(port))
        import os
        os.rename(ARGS.port_file + ".tmp", ARGS.port_file)
    print(f"aws stub listening on 127.0.0.1:{port}", flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
