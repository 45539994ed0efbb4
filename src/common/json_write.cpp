// The JSON writer: compact, or indented by two blanks per level without a final line break.
#include "common/json.h"

namespace tw::json {
namespace {

// Walks the value tree and appends to the caller's string. Only newline() differs between the two
// styles, because it does nothing in compact mode.
class Writer {
public:
    Writer(std::string& out, bool indented) : out_(out), indented_(indented) {}

    void value(const Value& v, int depth) {
        switch (v.kind) {
            case Kind::Null: out_ += "null"; break;
            case Kind::Bool: out_ += v.boolean ? "true" : "false"; break;
            // Numbers are written from their stored text, so a parsed number is written back
            // exactly as it was read.
            case Kind::Number: out_ += v.text; break;
            case Kind::String: write_string(out_, v.text); break;
            case Kind::Array:
                if (v.items.empty()) {
                    out_ += "[]";
                    break;
                }
                out_ += '[';
                for (size_t i = 0; i < v.items.size(); ++i) {
                    // The comma comes before the line break, so in indented output each comma ends
                    // its line.
                    if (i) out_ += ',';
                    newline(depth + 1);
                    value(v.items[i], depth + 1);
                }
                newline(depth);
                out_ += ']';
                break;
            case Kind::Object:
                if (v.members.empty()) {
                    out_ += "{}";
                    break;
                }
                out_ += '{';
                for (size_t i = 0; i < v.members.size(); ++i) {
                    if (i) out_ += ',';
                    newline(depth + 1);
                    write_string(out_, v.members[i].key);
                    out_ += indented_ ? ": " : ":";
                    value(v.members[i].value, depth + 1);
                }
                newline(depth);
                out_ += '}';
                break;
        }
    }

private:
    std::string& out_;
    bool indented_;

    // Starts a new line indented by two blanks per depth; for example, depth 3 gives six blanks.
    void newline(int depth) {
        if (!indented_) return;
        out_ += '\n';
        out_.append(static_cast<size_t>(depth) * 2, ' ');
    }
};

}  // namespace

// Copies unescaped runs in bulk. Only '"', '\' and bytes below 0x20 are escaped, while '/' and
// bytes at or above 0x80 are copied as they are.
void write_string(std::string& out, std::string_view s) {
    static constexpr char kHex[] = "0123456789abcdef";
    out += '"';
    size_t run = 0;
    for (size_t i = 0; i < s.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        if (c >= 0x20 && c != '"' && c != '\\') continue;
        out.append(s.data() + run, i - run);
        run = i + 1;
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\t': out += "\\t"; break;
            case '\r': out += "\\r"; break;
            case '\b': out += "\\b"; break;
            case '\f': out += "\\f"; break;
            default:
                out += "\\u00";
                out += kHex[c >> 4];
                out += kHex[c & 0xF];
        }
    }
    out.append(s.data() + run, s.size() - run);
    out += '"';
}

std::string write(const Value& v, Style style) {
    std::string out;
    Writer(out, style == Style::Indented).value(v, 0);
    return out;
}

}  // namespace tw::json
