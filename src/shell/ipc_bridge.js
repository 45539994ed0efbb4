/*
 * Page side of the window shell's IPC, injected into the top frame of our own pages
 * (tidewell://localhost/...) before any page script runs. It defines window.__TW_IPC__:
 *
 *   invoke(command, args = {}) -> Promise
 *     Sends one call to the native side. `args` is a JSON object of arguments by key.
 *     Resolves with the JSON reply (null for commands without a value); rejects with the
 *     error text (a string). Program commands use their own names ("load_data", ...);
 *     shell plug-in operations are named "plugin:<plugin>|<operation>", for example
 *     "plugin:app|version", "plugin:dialog|open", "plugin:updater|check",
 *     "plugin:window|start_dragging". A call outside the page's permission set is
 *     rejected with a text that names it; an unknown command with "Command {} not found".
 *
 *   listen(event, handler) -> Promise<unlisten>
 *     Calls handler({ event, id, payload }) for every native event of that name;
 *     payload is the parsed JSON the native side sent. unlisten() removes the handler
 *     and tells the shell to stop delivering it (returns a Promise).
 *
 *   channel(callback) -> number, unchannel(id)
 *     A callback id for operations that stream messages back, e.g.
 *     invoke("plugin:updater|download_and_install", { onEvent: channel(cb) }) calls
 *     cb({event:"Started",data:{contentLength}}), cb({event:"Progress",data:{chunkLength}}),
 *     cb({event:"Finished"}).
 *
 * Every message carries the per-session invoke key, which lives only in this closure;
 * the native side refuses calls without it or from another origin.
 */
(function (invokeKey) {
    "use strict";
    if (window.__TW_IPC__) return;
    var handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.tidewell;
    var callbacks = new Map();
    var nextCallback = 1;
    var listeners = new Map();  // event name -> Map(listener id -> handler)

    function invoke(command, args) {
        if (!handler) return Promise.reject("IPC is not available in this page");
        var message = { key: invokeKey, cmd: String(command), args: args === undefined ? {} : args };
        return handler.postMessage(message).then(function (reply) {
            if (reply && reply.ok) return reply.value;
            throw reply ? reply.error : "No reply";
        });
    }

    function channel(callback) {
        var id = nextCallback++;
        callbacks.set(id, callback);
        return id;
    }

    function unchannel(id) { callbacks.delete(id); }

    function listen(event, fn) {
        var id = nextCallback++;
        var forEvent = listeners.get(event);
        if (!forEvent) listeners.set(event, (forEvent = new Map()));
        forEvent.set(id, fn);
        return invoke("plugin:event|listen", { event: event, handler: id }).then(
            function () {
                return function unlisten() {
                    var set = listeners.get(event);
                    if (set) set.delete(id);
                    return invoke("plugin:event|unlisten", { event: event, eventId: id });
                };
            },
            function (error) {
                forEvent.delete(id);
                throw error;
            });
    }

    // Called by the native side only.
    function dispatchEvent(event, payload) {
        var forEvent = listeners.get(event);
        if (!forEvent) return;
        Array.from(forEvent.entries()).forEach(function (entry) {
            try { entry[1]({ event: event, id: entry[0], payload: payload }); }
            catch (e) { console.error(e); }
        });
    }

    function dispatchChannel(id, message) {
        var cb = callbacks.get(id);
        if (cb) {
            try { cb(message); } catch (e) { console.error(e); }
        }
    }

    var api = { invoke: invoke, listen: listen, channel: channel, unchannel: unchannel };
    Object.defineProperty(api, "__event", { value: dispatchEvent });
    Object.defineProperty(api, "__channel", { value: dispatchChannel });
    Object.freeze(api);
    Object.defineProperty(window, "__TW_IPC__", { value: api, enumerable: false, configurable: false, writable: false });
})
