/*
 * Implements the dialog plug-in: native file choosers for open and save, and modal message boxes
 * for message, ask and confirm. Arguments come from the page's JSON through small helpers that
 * turn missing or mistyped fields into empty text or false. No dialog blocks. A heap-allocated
 * Pending carries the reply to the response handler, which takes ownership, answers once and
 * releases or destroys the dialog. File dialogs answer a path, a path array or null; questions
 * answer true or false; message answers null.
 */
#include <gtk/gtk.h>

#include <fmt/core.h>

#include "plugins.h"

namespace tw::shell {
namespace {

// A missing key or a non-string value gives empty text, which callers treat as not given.
std::string text_arg(const json::Value& args, std::string_view key) {
    auto* v = args.find(key);
    return v && v->kind == json::Kind::String ? v->text : std::string();
}

// True only for a JSON boolean true; the string "true" or the number 1 both count as false.
bool bool_arg(const json::Value& args, std::string_view key) {
    auto* v = args.find(key);
    return v && v->kind == json::Kind::Bool && v->boolean;
}

std::string quoted(std::string_view s) {
    std::string out;
    json::write_string(out, s);
    return out;
}

// filters: [{name, extensions: ["json"]}]
void add_filters(GtkFileChooser* chooser, const json::Value& args) {
    // A missing or non-array filters field adds no filters.
    auto* filters = args.find("filters");
    if (!filters || filters->kind != json::Kind::Array) return;
    for (auto& f : filters->items) {
        GtkFileFilter* filter = gtk_file_filter_new();
        gtk_file_filter_set_name(filter, text_arg(f, "name").c_str());
        // Each extension becomes a glob, so "json" adds "*.json". Non-string entries are skipped,
        // and a filter left with no patterns is still added.
        if (auto* exts = f.find("extensions"); exts && exts->kind == json::Kind::Array)
            for (auto& e : exts->items)
                if (e.kind == json::Kind::String) gtk_file_filter_add_pattern(filter, ("*." + e.text).c_str());
        gtk_file_chooser_add_filter(chooser, filter);
    }
}

// Lives from show until the response handler. For file dialogs, multiple means several paths are
// wanted; for message dialogs it marks a question.
struct Pending {
    Reply reply;
    bool multiple;
};

// Takes back ownership of the Pending allocated when the dialog was shown, so it is freed after
// this one response.
void on_response(GtkNativeDialog* dialog, int response, gpointer data) {
    std::unique_ptr<Pending> pending(static_cast<Pending*>(data));
    // Cancel, close and any response other than accept answer null.
    std::string answer = "null";
    if (response == GTK_RESPONSE_ACCEPT) {
        GSList* files = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(dialog));
        if (pending->multiple) {
            answer = "[";
            // The paths are joined into a JSON array such as ["/a","/b"]; if nothing is selected
            // the answer is [].
            for (GSList* f = files; f; f = f->next) answer += (f == files ? "" : ",") + quoted(static_cast<char*>(f->data));
            answer += "]";
        } else if (files) {
            answer = quoted(static_cast<char*>(files->data));
        }
        g_slist_free_full(files, g_free);
    }
    pending->reply(answer);
    // Drops the reference from gtk_file_chooser_native_new after the dialog's one response.
    g_object_unref(dialog);
}

void file_dialog(ShellApp& app, bool save, const json::Value& args, Reply reply) {
    bool directory = bool_arg(args, "directory");
    // Save takes precedence over directory, so a save request with directory set still gets a save
    // chooser.
    auto action = save ? GTK_FILE_CHOOSER_ACTION_SAVE
                       : directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN;
    auto title = text_arg(args, "title");
    GtkFileChooserNative* dialog = gtk_file_chooser_native_new(
        title.empty() ? nullptr : title.c_str(), GTK_WINDOW(app.gtk_window()), action, nullptr, nullptr);
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
    // Multiple selection applies only to open choosers.
    bool multiple = !save && bool_arg(args, "multiple");
    gtk_file_chooser_set_select_multiple(chooser, multiple);
    add_filters(chooser, args);
    // For defaultPath "/home/u/out.json", a save dialog opens in /home/u with the name out.json,
    // while an open dialog only changes folder. A relative path like "out.json" sets only the save
    // name.
    if (auto path = text_arg(args, "defaultPath"); !path.empty()) {
        char* dir = g_path_get_dirname(path.c_str());
        char* base = g_path_get_basename(path.c_str());
        if (g_path_is_absolute(path.c_str())) gtk_file_chooser_set_current_folder(chooser, dir);
        if (save) gtk_file_chooser_set_current_name(chooser, base);
        g_free(dir);
        g_free(base);
    }
    // Saving over an existing file asks the user for confirmation first.
    if (save) gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
    auto* pending = new Pending{std::move(reply), multiple};
    g_signal_connect(dialog, "response", G_CALLBACK(on_response), pending);
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

void message_dialog(ShellApp& app, std::string_view op, const json::Value& args, Reply reply) {
    auto kind = text_arg(args, "kind");
    // A missing or unknown kind falls back to info.
    GtkMessageType type = kind == "error" ? GTK_MESSAGE_ERROR : kind == "warning" ? GTK_MESSAGE_WARNING : GTK_MESSAGE_INFO;
    // ask gets Yes/No and confirm gets OK/Cancel. Questions always use the question type, so the
    // kind icon shows only for message.
    bool question = op != "message";
    GtkWidget* dialog = gtk_message_dialog_new(GTK_WINDOW(app.gtk_window()), GTK_DIALOG_MODAL, question ? GTK_MESSAGE_QUESTION : type,
                                               question ? (op == "ask" ? GTK_BUTTONS_YES_NO : GTK_BUTTONS_OK_CANCEL)
                                                        : GTK_BUTTONS_OK,
                                               "%s", text_arg(args, "message").c_str());
    if (auto title = text_arg(args, "title"); !title.empty()) gtk_window_set_title(GTK_WINDOW(dialog), title.c_str());
    auto* pending = new Pending{std::move(reply), question};
    g_signal_connect(dialog, "response", G_CALLBACK(+[](GtkDialog* d, int response, gpointer data) {
                         std::unique_ptr<Pending> p(static_cast<Pending*>(data));
                         // Yes and OK both count as agreement; No, Cancel or closing the window
                         // answer false.
                         bool yes = response == GTK_RESPONSE_YES || response == GTK_RESPONSE_OK;
                         p->reply(std::string(p->multiple ? (yes ? "true" : "false") : "null"));
                         gtk_widget_destroy(GTK_WIDGET(d));
                     }),
                     pending);
    // gtk_widget_show returns at once, and the reply waits for the response signal.
    gtk_widget_show(dialog);
}

class DialogPlugin final : public Plugin {
public:
    std::string_view name() const override { return "dialog"; }
    void call(ShellApp& app, std::string_view op, const json::Value& args, Reply reply) override {
        if (op == "open" || op == "save") return file_dialog(app, op == "save", args, std::move(reply));
        if (op == "message" || op == "ask" || op == "confirm") return message_dialog(app, op, args, std::move(reply));
        reply_unknown_operation(*this, op, reply);
    }
};

}  // namespace

std::unique_ptr<Plugin> make_dialog_plugin() { return std::make_unique<DialogPlugin>(); }

}  // namespace tw::shell
