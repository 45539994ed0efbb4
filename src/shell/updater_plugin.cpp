// The updater: the manifest at {endpoint}/releases/update.json names the newest release and,
// per platform, its package and detached signature. A package is installed only after its
// signature verifies against the built-in key.
#include <mutex>
#include <optional>

#include <fmt/core.h>

#include "http_get.h"
#include "minisign.h"
#include "plugins.h"
#include "semver.h"
#include "update_package.h"

namespace tw::shell {
namespace {

// Key under the manifest's platforms object whose url and signature this build uses.
constexpr std::string_view kPlatform = "linux-x86_64";
// Largest manifest body read, 2^20 bytes, passed to http_get_text.
constexpr size_t kMaxManifest = 1 << 20;

struct Release {
    std::string version;
    std::optional<std::string> date;
    std::optional<std::string> notes;
    std::string url;
    std::string signature;
};

// Returns a member's text only when the member exists and is a JSON string. A number or null
// yields nothing, the same as an absent key.
std::optional<std::string> text_member(const json::Value& v, std::string_view key) {
    auto* m = v.find(key);
    if (!m || m->kind != json::Kind::String) return std::nullopt;
    return m->text;
}

// The newer release the manifest offers, or none.
Result<std::optional<Release>> read_manifest(std::string_view text, std::string_view current) {
    auto doc = json::parse(text);
    if (!doc || doc->kind != json::Kind::Object)
        return fail(fmt::format("The update manifest is not valid JSON{}", doc ? "" : ": " + doc.error()));
    auto version = text_member(*doc, "version");
    if (!version) return fail("The update manifest has no version");
    auto offered = parse_semver(*version);
    auto running = parse_semver(current);
    if (!offered) return fail(fmt::format("The update manifest's version {} is not a semantic version", *version));
    // An unparsable running version, or an offered version that is not strictly newer, is not an
    // error; the result is simply no release. Example: offering 1.2.0 to a running 1.2.0 compares
    // to 0, so no release.
    if (!running || compare_semver(*offered, *running) <= 0) return std::optional<Release>();
    Release r{.version = *version, .date = text_member(*doc, "pub_date"),
              .notes = text_member(*doc, "notes"), .url = {}, .signature = {}};
    // The leading 'v' is dropped only from the stored version, after the comparison. The record
    // and later messages show it without the 'v'.
    if (r.version.starts_with('v')) r.version.erase(0, 1);
    auto* platforms = doc->find("platforms");
    auto* entry = platforms ? platforms->find(kPlatform) : nullptr;
    if (!entry) return fail(fmt::format("Release {} has no package for {}", r.version, kPlatform));
    auto url = text_member(*entry, "url");
    auto signature = text_member(*entry, "signature");
    if (!url || !signature) return fail(fmt::format("Release {} lacks the url or signature for {}", r.version, kPlatform));
    r.url = *url;
    r.signature = *signature;
    return std::optional<Release>(std::move(r));
}

// Builds the JSON that check replies with. The manifest's notes go out as body, and date and body
// are left out when the manifest lacked them.
std::string update_record(const Release& r, std::string_view current) {
    json::Value v = json::Value::object();
    v.add("version", json::Value::from_string(r.version));
    v.add("currentVersion", json::Value::from_string(std::string(current)));
    if (r.date) v.add("date", json::Value::from_string(*r.date));
    if (r.notes) v.add("body", json::Value::from_string(*r.notes));
    return json::write(v);
}

class UpdaterPlugin final : public Plugin {
public:
    explicit UpdaterPlugin(const AppConfig& config)
        : manifest_url_(fmt::format("{}/releases/update.json", config.updater.endpoint)),
          pubkey_(config.updater.pubkey),
          current_(config.identity.version),
          executable_name_(config.identity.package_name) {}

    std::string_view name() const override { return "updater"; }

    void call(ShellApp& app, std::string_view op, const json::Value& args, Reply reply) override {
        if (op == "check") {
            // The network work runs through run_blocking inside the spawned task, which then
            // replies with the result text or the error.
            return app.handle().runtime().spawn([this, &app, reply = std::move(reply)] {
                reply(app.handle().runtime().run_blocking([this] { return check(); }));
            });
        }
        if (op == "download_and_install") {
            auto* channel = args.find("onEvent");
            // onEvent, when present and numeric, names the channel that receives download events.
            // Without it the download runs silently.
            std::optional<uint64_t> id = channel ? channel->as_u64() : std::nullopt;
            return app.handle().runtime().spawn([this, &app, id, reply = std::move(reply)] {
                auto st = app.handle().runtime().run_blocking([&] { return download_and_install(app, id); });
                // Success replies with the JSON text null.
                reply(st ? Result<std::string>("null") : fail(st.error()));
            });
        }
        reply_unknown_operation(*this, op, reply);
    }

private:
    Result<std::string> check() {
        auto text = TRY(http_get_text(manifest_url_, kMaxManifest));
        auto release = TRY(read_manifest(text, current_));
        std::lock_guard lock(mutex_);
        // Every successful check overwrites the pending release, so a check that finds nothing
        // clears one found earlier. A failed check returns before this and leaves it as it was.
        pending_ = release;
        return release ? update_record(*release, current_) : std::string("null");
    }

    Status download_and_install(ShellApp& app, std::optional<uint64_t> channel) {
        std::optional<Release> release;
        {
            std::lock_guard lock(mutex_);
            // Copied so the lock is not held across the download and install.
            release = pending_;
        }
        if (!release) return fail("No update to install: check for one first");
        // The key is parsed before downloading, so an unusable key fails without any network
        // traffic.
        auto key = parse_minisign_key(pubkey_);
        if (!key) return fail(fmt::format("The built-in update key is unusable: {}", key.error()));
        auto send = [&](std::string message) {
            if (channel) app.send_to_channel(*channel, std::move(message));
        };
        std::string package;
        HttpSink sink{
            .on_start = [&](std::optional<uint64_t> length) {
                // Doubled braces are literal braces in fmt. A known length of 1000 sends
                // {"event":"Started","data":{"contentLength":1000}}, and an unknown one sends null
                // in its place.
                send(fmt::format("{{\"event\":\"Started\",\"data\":{{\"contentLength\":{}}}}}",
                                 length ? fmt::format("{}", *length) : "null"));
            },
            .on_chunk = [&](std::string_view chunk) {
                package.append(chunk);
                send(fmt::format("{{\"event\":\"Progress\",\"data\":{{\"chunkLength\":{}}}}}", chunk.size()));
            }};
        // The whole package builds up in memory through on_chunk. A failed fetch returns here, so
        // Finished is never sent.
        TRY(http_get(release->url, sink));
        send("{\"event\":\"Finished\"}");
        // Nothing is unpacked or written before the signature holds.
        if (auto st = verify_minisign(*key, release->signature, package); !st)
            return fail(fmt::format("The update package's signature does not verify: {}", st.error()));
        auto executable = TRY(executable_from_package(package, executable_name_));
        return replace_executable(app.executable_path(), executable);
    }

    std::string manifest_url_;
    std::string pubkey_;
    std::string current_;
    std::string executable_name_;
    // Guards pending_, which check writes and download_and_install reads, each from its own
    // spawned task.
    std::mutex mutex_;
    std::optional<Release> pending_;
};

}  // namespace

std::unique_ptr<Plugin> make_updater_plugin(const AppConfig& config) { return std::make_unique<UpdaterPlugin>(config); }

}  // namespace tw::shell
