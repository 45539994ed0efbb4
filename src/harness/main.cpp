// The command harness: runs the real command layer in-process, with the real folders, runtime
// and credential store, for developers and tests. Reads one JSON call per line from standard
// input ({"id": any, "cmd": "name", "args": {...}}) and writes one JSON line per reply
// ({"id": ..., "ok": value} or {"id": ..., "err": "text"}) and per event
// ({"event": "name", "payload": value}), in the order they happen.
#include <csignal>
#include <cstdio>
#include <iostream>
#include <mutex>
#include <string>

#include <fmt/format.h>

#include "common/json.h"
#include "lib/app/commands.h"

namespace {

// Whole lines, never interleaved, flushed at once so a reader sees events as they happen.
class LineOut {
public:
    void write(const std::string& line) {
        std::lock_guard lock(mutex_);
        std::fwrite(line.data(), 1, line.size(), stdout);
        std::fputc('\n', stdout);
        std::fflush(stdout);
    }

private:
    std::mutex mutex_;
};

class HarnessApp final : public tw::AppHandle {
public:
    explicit HarnessApp(LineOut& out) : out_(out) {}
    tw::Result<std::filesystem::path> config_dir() const override { return tw::xdg_config_dir(); }
    tw::Result<std::filesystem::path> data_dir() const override { return tw::xdg_data_dir(); }
    tw::Result<std::filesystem::path> cache_dir() const override { return tw::xdg_cache_dir(); }
    void emit(std::string_view event, std::string payload_json) override {
        std::string line = "{\"event\":";
        tw::json::write_string(line, event);
        line += ",\"payload\":";
        line += payload_json;
        line += '}';
        out_.write(line);
    }
    tw::Runtime& runtime() override { return runtime_; }

private:
    LineOut& out_;
    tw::Runtime runtime_;
};

std::string reply_line(const std::string& id_json, const tw::Result<std::string>& reply) {
    std::string line = "{\"id\":" + id_json;
    if (reply) {
        line += ",\"ok\":" + *reply;
    } else {
        line += ",\"err\":";
        tw::json::write_string(line, reply.error());
    }
    return line + '}';
}

}  // namespace

int main() {
    // As in the program: a client that exits mid-load must give a broken pipe, not end us.
    std::signal(SIGPIPE, SIG_IGN);
    LineOut out;
    HarnessApp app(out);
    tw::Running running;

    std::string line;
    while (std::getline(std::cin, line)) {
        if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
        auto request = tw::json::parse(line);
        if (!request || request->kind != tw::json::Kind::Object) {
            out.write(reply_line("null", tw::fail(request ? "request is not a JSON object" : request.error())));
            continue;
        }
        const tw::json::Value* id = request->find("id");
        std::string id_json = id ? tw::json::write(*id) : "null";
        const tw::json::Value* cmd = request->find("cmd");
        if (!cmd || cmd->kind != tw::json::Kind::String) {
            out.write(reply_line(id_json, tw::fail("request has no text \"cmd\"")));
            continue;
        }
        tw::Invocation call;
        call.command = cmd->text;
        if (!request->find("bytes")) {
            const tw::json::Value* args = request->find("args");
            call.payload = args ? *args : tw::json::Value::object();
        }
        call.reply = [&out, id_json](tw::Result<std::string> reply) { out.write(reply_line(id_json, reply)); };
        std::string name = call.command;
        if (!tw::invoke_handler(app, running, std::move(call)))
            out.write(reply_line(id_json, tw::fail(fmt::format("Command {} not found", name))));
    }
    app.runtime().wait_idle();
    return 0;
}
