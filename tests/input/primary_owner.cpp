// A program that holds PRIMARY in a window classed as xterm's, for the capture tests:
//   primary_owner silent       never answers a request for the selection
//   primary_owner text BYTES   answers with BYTES of text (see sampleText), in INCR pieces when long
//   primary_owner endless      answers in INCR pieces of text that never end
//   primary_owner drip         answers in small INCR pieces, one every 100 ms, without end
//   primary_owner number       answers with two INTEGERs (whose bytes spell "DCBAHGFE")
//   primary_owner latin1       answers with "café" as STRING (Latin-1)
//   primary_owner badutf8      answers with a UTF8_STRING that is no UTF-8
// A further argument "clipboard" makes it hold CLIPBOARD too, offering text/plain;charset=utf-8 with
// CRLF line ends ("one\r\ntwo") beside the UTF8_STRING above, as GTK does (Qt reads the first).
// "copy-on-change" in its place makes it take CLIPBOARD, with the UTF8_STRING above, as soon as
// another client takes CLIPBOARD, stamped with the server's time of that change: a program whose
// copy key came in the same millisecond. It then prints "copied" (or "refused").
// Prints "owner" once it holds the selection, "request" for every request it sees and "piece" for
// every piece it drips.
#include <xcb/xcb.h>
#include <xcb/xfixes.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

namespace {

// The text the tests expect: lines of 63 letters and a line end.
std::string sampleText(size_t bytes)
{
    std::string text(bytes, '\n');
    for (size_t i = 0; i < bytes; ++i) {
        if (i % 64 != 63)
            text[i] = char('a' + (i / 64 + i) % 26);
    }
    return text;
}

xcb_atom_t atom(xcb_connection_t *c, const char *name)
{
    xcb_intern_atom_reply_t *r = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(strlen(name)), name), nullptr);
    const xcb_atom_t a = r ? r->atom : XCB_NONE;
    free(r);
    return a;
}

void say(const char *line)
{
    std::printf("%s\n", line);
    std::fflush(stdout);
}

bool take(xcb_connection_t *c, xcb_window_t window, xcb_atom_t selection)
{
    xcb_set_selection_owner(c, window, selection, XCB_CURRENT_TIME);
    xcb_get_selection_owner_reply_t *owner = xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, selection), nullptr);
    const bool held = owner && owner->owner == window;
    free(owner);
    return held;
}

} // namespace

int main(int argc, char **argv)
{
    const std::string mode = argc > 1 ? argv[1] : "text";
    const std::string text = sampleText(mode == "text" && argc > 2 ? std::strtoul(argv[2], nullptr, 10) : 0);
    const bool clipboard = argc > 3 && std::strcmp(argv[3], "clipboard") == 0;
    const bool copyOnChange = argc > 3 && std::strcmp(argv[3], "copy-on-change") == 0;
    const bool endless = mode == "endless", drip = mode == "drip";
    const size_t piece = drip ? 16 : 64 * 1024;

    xcb_connection_t *c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c))
        return 1;
    const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    const xcb_atom_t utf8 = atom(c, "UTF8_STRING"), incr = atom(c, "INCR"), pidAtom = atom(c, "_NET_WM_PID"),
                     targets = atom(c, "TARGETS"), plain = atom(c, "text/plain;charset=utf-8"),
                     clipboardAtom = atom(c, "CLIPBOARD");

    const xcb_window_t window = xcb_generate_id(c);
    const uint32_t values[] = {screen->white_pixel, XCB_EVENT_MASK_PROPERTY_CHANGE};
    xcb_create_window(c, XCB_COPY_FROM_PARENT, window, screen->root, 100, 100, 300, 200, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, XCB_CW_BACK_PIXEL | XCB_CW_EVENT_MASK, values);
    const char wmClass[] = "xterm\0XTerm";
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8, sizeof wmClass, wmClass);
    const char name[] = "primary-owner";
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8, sizeof name - 1, name);
    const uint32_t pid = uint32_t(getpid());
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, pidAtom, XCB_ATOM_CARDINAL, 32, 1, &pid);
    xcb_map_window(c, window);
    if (!take(c, window, XCB_ATOM_PRIMARY) || (clipboard && !take(c, window, clipboardAtom)))
        return 1;
    uint8_t xfixesEvent = 0;
    if (copyOnChange) {
        free(xcb_xfixes_query_version_reply(c, xcb_xfixes_query_version(c, 5, 0), nullptr));
        const xcb_query_extension_reply_t *xfixes = xcb_get_extension_data(c, &xcb_xfixes_id);
        if (!xfixes || !xfixes->present)
            return 1;
        xfixesEvent = uint8_t(xfixes->first_event + XCB_XFIXES_SELECTION_NOTIFY);
        free(xcb_request_check(c, xcb_xfixes_select_selection_input_checked(
                                      c, window, clipboardAtom, XCB_XFIXES_SELECTION_EVENT_MASK_SET_SELECTION_OWNER)));
    }
    say("owner");

    // One INCR transfer at a time: where it goes and how far it got.
    xcb_window_t incrWindow = XCB_NONE;
    xcb_atom_t incrProperty = XCB_NONE;
    size_t sent = 0;
    const std::string endlessPiece = sampleText(piece);
    bool copied = false;
    while (xcb_generic_event_t *e = xcb_wait_for_event(c)) {
        const uint8_t type = e->response_type & 0x7f;
        if (copyOnChange && type == xfixesEvent && !copied) {
            const auto *n = reinterpret_cast<xcb_xfixes_selection_notify_event_t *>(e);
            if (n->owner != window) {
                xcb_set_selection_owner(c, window, clipboardAtom, n->timestamp);
                xcb_get_selection_owner_reply_t *owner =
                    xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, clipboardAtom), nullptr);
                say(owner && owner->owner == window ? "copied" : "refused");
                free(owner);
                copied = true;
            }
        } else if (type == XCB_SELECTION_REQUEST) {
            say("request");
            const auto *r = reinterpret_cast<xcb_selection_request_event_t *>(e);
            if (mode != "silent") {
                xcb_selection_notify_event_t notify = {};
                notify.response_type = XCB_SELECTION_NOTIFY;
                notify.time = r->time;
                notify.requestor = r->requestor;
                notify.selection = r->selection;
                notify.target = r->target;
                notify.property = r->property;
                const auto answer = [&](xcb_atom_t as, uint8_t format, uint32_t units, const void *data) {
                    xcb_change_property(c, XCB_PROP_MODE_REPLACE, r->requestor, r->property, as, format, units, data);
                };
                if (r->property == XCB_NONE) {
                    notify.property = XCB_NONE;
                } else if (r->target == targets) {
                    const xcb_atom_t offered[] = {targets, utf8, plain};
                    answer(XCB_ATOM_ATOM, 32, clipboard && r->selection == clipboardAtom ? 3 : 2, offered);
                } else if (clipboard && r->selection == clipboardAtom && r->target == plain) {
                    answer(plain, 8, 8, "one\r\ntwo");
                } else if (mode == "number" && r->target == utf8) {
                    const uint32_t numbers[] = {0x41424344, 0x45464748};
                    answer(XCB_ATOM_INTEGER, 32, 2, numbers);
                } else if (mode == "latin1" && (r->target == utf8 || r->target == XCB_ATOM_STRING)) {
                    answer(XCB_ATOM_STRING, 8, 4, "caf\xe9");
                } else if (mode == "badutf8" && r->target == utf8) {
                    answer(utf8, 8, 2, "\xc3\x28");
                } else if (r->target == utf8 && (endless || drip || text.size() > piece)) {
                    // Told when the requestor deletes each piece.
                    const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
                    xcb_change_window_attributes(c, r->requestor, XCB_CW_EVENT_MASK, &mask);
                    const uint32_t size = uint32_t(text.size());
                    answer(incr, 32, 1, &size);
                    incrWindow = r->requestor;
                    incrProperty = r->property;
                    sent = 0;
                } else if (r->target == utf8 && mode == "text") {
                    answer(utf8, 8, uint32_t(text.size()), text.data());
                } else {
                    notify.property = XCB_NONE;
                }
                xcb_send_event(c, 0, r->requestor, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char *>(&notify));
                xcb_flush(c);
            }
        } else if (type == XCB_PROPERTY_NOTIFY) {
            const auto *p = reinterpret_cast<xcb_property_notify_event_t *>(e);
            if (p->window == incrWindow && p->atom == incrProperty && p->state == XCB_PROPERTY_DELETE) {
                if (endless || drip) {
                    if (drip)
                        usleep(100 * 1000);
                    xcb_change_property(c, XCB_PROP_MODE_REPLACE, incrWindow, incrProperty, utf8, 8,
                                        uint32_t(endlessPiece.size()), endlessPiece.data());
                    if (drip)
                        say("piece");
                } else {
                    const size_t n = std::min(piece, text.size() - sent);
                    xcb_change_property(c, XCB_PROP_MODE_REPLACE, incrWindow, incrProperty, utf8, 8, uint32_t(n),
                                        text.data() + sent);
                    sent += n;
                    if (n == 0)
                        incrWindow = XCB_NONE; // the empty piece ended it
                }
                xcb_flush(c);
            }
        }
        free(e);
    }
    return 0;
}
