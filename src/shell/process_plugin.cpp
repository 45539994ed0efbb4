/*
 * The "process" plug-in ends or restarts the program at the page's request.
 */
#include "plugins.h"

namespace tw::shell {
namespace {

class ProcessPlugin final : public Plugin {
public:
    std::string_view name() const override { return "process"; }
    void call(ShellApp& app, std::string_view op, const json::Value& args, Reply reply) override {
        if (op == "exit") {
            auto* code = args.find("code");
            // A missing "code" means 0, and so does a value that as_i64 gives nothing for. exit
            // never returns, so no reply is sent.
            auto value = code ? code->as_i64() : std::optional<int64_t>(0);
            app.exit(int(value.value_or(0)));
        }
        if (op == "restart") {
            auto st = app.restart();  // returns only on failure
            return reply(fail(st.error()));
        }
        reply_unknown_operation(*this, op, reply);
    }
};

}  // namespace

std::unique_ptr<Plugin> make_process_plugin() { return std::make_unique<ProcessPlugin>(); }

}  // namespace tw::shell
