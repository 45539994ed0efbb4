// Starts the S3-compatible test server: node --openssl-legacy-provider s3rver.js -d DIR -a 127.0.0.1 -p 0
require('@20minutes/s3rver/lib/cli.js').parseAsync(process.argv);
