// A program that holds a selection and answers it well or badly, for the capture tests:
//   primary_owner silent       never answers a request for the selection
//   primary_owner text BYTES   answers with BYTES of text (see sampleText), in INCR pieces when long
//   primary_owner endless      answers in INCR pieces of text that never end
//   primary_owner drip         answers in small INCR pieces, one every 100 ms, without end
//   primary_owner number       answers with two INTEGERs (whose bytes spell "DCBAHGFE")
//   primary_owner latin1       answers with "café" as STRING (Latin-1)
//   primary_owner badutf8      answers with a UTF8_STRING that is no UTF-8
//   primary_owner elsewhere    answers as text does, but to a window of its own, not the asker's
//   primary_owner refusing N   refuses the first N requests (0: all), then answers "quick brown"
// By default it holds PRIMARY in a window classed as xterm's and answers UTF8_STRING so. A third
// argument says what else it does:
//   clipboard           holds CLIPBOARD too, offering text/plain;charset=utf-8 with CRLF line ends
//                       ("one\r\ntwo") beside the UTF8_STRING above, as GTK does (Qt reads the first)
//   copy-on-change      takes CLIPBOARD, with the UTF8_STRING above, as soon as another client takes
//                       it, stamped with the server's time of that change: a program whose copy key
//                       came in the same millisecond. It then prints "copied" (or "refused").
//   copykey TARGET...   holds no PRIMARY; in a window of a class of its own, it takes CLIPBOARD on every
//                       key pressed with Ctrl (an application's copy key)
//   copykey-gives-up TARGET...  the same, and when it loses that copy it gives CLIPBOARD up to nobody,
//                       stamped with the time it last heard of (the new owner's), as EFL programs do;
//                       it prints "nobody holds it" when that took effect
//   holds TARGET...     holds no PRIMARY; takes CLIPBOARD at once (the user's earlier copy)
// With copykey and holds, the TARGETs named (UTF8_STRING, text/html, image/png...) answer as the mode
// says, under their own type; UTF8_STRING, when not named, answers "kept". A text/html answer
// begins with "<p>". A TARGET that is a number N stands for N more formats that answer nothing,
// offered before all others.
// Prints "owner" once it holds the selection, "copied" when it took CLIPBOARD on a key, "request"
// for every request it sees and "piece" for every piece it drips. It leaves when its input closes.
#include <xcb/xcb.h>
#include <xcb/xfixes.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>
#include <poll.h>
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

// The next event; none once the test closes our input: then the window goes first, and with it
// what it holds, before the server hears of it from our leaving (which it may hear late).
xcb_generic_event_t *nextEvent(xcb_connection_t *c, xcb_window_t window)
{
    while (!xcb_connection_has_error(c)) {
        if (xcb_generic_event_t *e = xcb_poll_for_event(c))
            return e;
        pollfd fds[2] = {{xcb_get_file_descriptor(c), POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}};
        if (poll(fds, 2, -1) < 0)
            continue;
        char byte;
        if (fds[1].revents && read(STDIN_FILENO, &byte, 1) <= 0) {
            xcb_destroy_window(c, window);
            free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
            return nullptr;
        }
    }
    return nullptr;
}

} // namespace

int main(int argc, char **argv)
{
    const std::string mode = argc > 1 ? argv[1] : "text";
    const std::string text = sampleText(mode == "text" && argc > 2 ? std::strtoul(argv[2], nullptr, 10) : 0);
    const std::string role = argc > 3 ? argv[3] : "";
    const bool givesUp = role == "copykey-gives-up";
    const bool clipboard = role == "clipboard", copyKey = role == "copykey" || givesUp, holds = role == "holds";
    const bool copyOnChange = role == "copy-on-change";
    const bool endless = mode == "endless", drip = mode == "drip", refusing = mode == "refusing";
    unsigned long refusals = refusing && argc > 2 ? std::strtoul(argv[2], nullptr, 10) : 0;
    const bool refusesAll = refusing && refusals == 0;
    const size_t piece = drip ? 16 : 64 * 1024;

    xcb_connection_t *c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c))
        return 1;
    const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    const xcb_atom_t utf8 = atom(c, "UTF8_STRING"), incr = atom(c, "INCR"), pidAtom = atom(c, "_NET_WM_PID"),
                     targets = atom(c, "TARGETS"), plain = atom(c, "text/plain;charset=utf-8"),
                     clipboardAtom = atom(c, "CLIPBOARD"), html = atom(c, "text/html");
    // The targets that answer as the mode says, and those that answer nothing, offered first.
    std::vector<xcb_atom_t> named, fillers;
    for (int i = 4; (copyKey || holds) && i < argc; ++i) {
        if (const unsigned long n = std::strtoul(argv[i], nullptr, 10); n > 0) {
            std::vector<xcb_intern_atom_cookie_t> cookies;
            for (unsigned long k = 0; k < n; ++k) {
                const std::string name = "application/x-filler-" + std::to_string(k);
                cookies.push_back(xcb_intern_atom(c, 0, uint16_t(name.size()), name.c_str()));
            }
            for (const xcb_intern_atom_cookie_t &cookie : cookies) {
                xcb_intern_atom_reply_t *r = xcb_intern_atom_reply(c, cookie, nullptr);
                fillers.push_back(r ? r->atom : XCB_NONE);
                free(r);
            }
        } else {
            named.push_back(atom(c, argv[i]));
        }
    }
    if (named.empty())
        named.push_back(utf8);
    const auto isNamed = [&](xcb_atom_t a) { return std::find(named.begin(), named.end(), a) != named.end(); };
    std::vector<xcb_atom_t> offered{targets};
    if (copyKey || holds) {
        offered.insert(offered.end(), fillers.begin(), fillers.end());
        offered.insert(offered.end(), named.begin(), named.end());
        if (!isNamed(utf8))
            offered.push_back(utf8);
    }

    const xcb_window_t window = xcb_generate_id(c);
    const uint32_t values[] = {screen->white_pixel, XCB_EVENT_MASK_PROPERTY_CHANGE | XCB_EVENT_MASK_KEY_PRESS};
    xcb_create_window(c, XCB_COPY_FROM_PARENT, window, screen->root, 100, 100, 300, 200, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, XCB_CW_BACK_PIXEL | XCB_CW_EVENT_MASK, values);
    const char xtermClass[] = "xterm\0XTerm", ownClass[] = "clipowner\0ClipOwner";
    if (copyKey || holds)
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8, sizeof ownClass,
                            ownClass);
    else
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8, sizeof xtermClass,
                            xtermClass);
    const char name[] = "primary-owner";
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8, sizeof name - 1, name);
    const uint32_t pid = uint32_t(getpid());
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, pidAtom, XCB_ATOM_CARDINAL, 32, 1, &pid);
    xcb_map_window(c, window);
    if (!copyKey && !holds && !take(c, window, XCB_ATOM_PRIMARY))
        return 1;
    if ((clipboard || holds) && !take(c, window, clipboardAtom))
        return 1;
    xcb_flush(c);
    uint8_t xfixesEvent = 0;
    if (copyOnChange || givesUp) {
        free(xcb_xfixes_query_version_reply(c, xcb_xfixes_query_version(c, 5, 0), nullptr));
        const xcb_query_extension_reply_t *xfixes = xcb_get_extension_data(c, &xcb_xfixes_id);
        if (!xfixes || !xfixes->present)
            return 1;
        xfixesEvent = uint8_t(xfixes->first_event + XCB_XFIXES_SELECTION_NOTIFY);
        free(xcb_request_check(c, xcb_xfixes_select_selection_input_checked(
                                      c, window, clipboardAtom, XCB_XFIXES_SELECTION_EVENT_MASK_SET_SELECTION_OWNER)));
    }
    say("owner");

    // One INCR transfer at a time: where it goes, under which type, and how far it got.
    xcb_window_t incrWindow = XCB_NONE;
    xcb_atom_t incrProperty = XCB_NONE, incrType = XCB_NONE;
    size_t sent = 0;
    std::string sending;
    bool copied = false;
    bool lost = false; // gave up, or will when it hears of the new owner
    while (xcb_generic_event_t *e = nextEvent(c, window)) {
        const uint8_t type = e->response_type & 0x7f;
        if (givesUp && type == xfixesEvent) {
            const auto *n = reinterpret_cast<xcb_xfixes_selection_notify_event_t *>(e);
            if (n->owner == XCB_NONE && lost) {
                say("nobody holds it");
                lost = false;
            } else if (n->owner != window && n->owner != XCB_NONE && copied) {
                copied = false;
                lost = true;
                xcb_set_selection_owner(c, XCB_NONE, clipboardAtom, n->timestamp);
                xcb_flush(c);
            }
        } else if (type == XCB_KEY_PRESS && copyKey) {
            const auto *k = reinterpret_cast<xcb_key_press_event_t *>(e);
            if ((k->state & XCB_MOD_MASK_CONTROL) && take(c, window, clipboardAtom)) {
                say("copied");
                copied = true;
            }
            xcb_flush(c);
        } else if (copyOnChange && type == xfixesEvent && !copied) {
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
                const xcb_window_t to = mode == "elsewhere" ? window : r->requestor;
                xcb_selection_notify_event_t notify = {};
                notify.response_type = XCB_SELECTION_NOTIFY;
                notify.time = r->time;
                notify.requestor = to;
                notify.selection = r->selection;
                notify.target = r->target;
                notify.property = r->property;
                const auto answer = [&](xcb_atom_t as, uint8_t format, uint32_t units, const void *data) {
                    xcb_change_property(c, XCB_PROP_MODE_REPLACE, to, r->property, as, format, units, data);
                };
                // What the mode sends under a named target; a text/html one begins with a tag.
                std::string payload = endless || drip ? sampleText(piece) : text;
                if (r->target == html && payload.size() >= 3)
                    payload.replace(0, 3, "<p>");
                if (r->property == XCB_NONE) {
                    notify.property = XCB_NONE;
                } else if (r->target == targets) {
                    if (copyKey || holds)
                        answer(XCB_ATOM_ATOM, 32, uint32_t(offered.size()), offered.data());
                    else {
                        const xcb_atom_t list[] = {targets, utf8, plain};
                        answer(XCB_ATOM_ATOM, 32, clipboard && r->selection == clipboardAtom ? 3 : 2, list);
                    }
                } else if (refusing && isNamed(r->target)) {
                    if (refusesAll || refusals > 0) {
                        refusals -= refusals > 0 ? 1 : 0;
                        notify.property = XCB_NONE;
                    } else {
                        answer(r->target, 8, 11, "quick brown");
                    }
                } else if (clipboard && r->selection == clipboardAtom && r->target == plain) {
                    answer(plain, 8, 8, "one\r\ntwo");
                } else if ((copyKey || holds) && r->target == utf8 && !isNamed(utf8)) {
                    answer(utf8, 8, 4, "kept");
                } else if (mode == "number" && isNamed(r->target)) {
                    const uint32_t numbers[] = {0x41424344, 0x45464748};
                    answer(XCB_ATOM_INTEGER, 32, 2, numbers);
                } else if (mode == "latin1" && (isNamed(r->target) || r->target == XCB_ATOM_STRING)) {
                    answer(XCB_ATOM_STRING, 8, 4, "caf\xe9");
                } else if (mode == "badutf8" && isNamed(r->target)) {
                    answer(r->target, 8, 2, "\xc3\x28");
                } else if (isNamed(r->target) && (endless || drip || payload.size() > piece)) {
                    // Told when the requestor deletes each piece.
                    const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
                    xcb_change_window_attributes(c, r->requestor, XCB_CW_EVENT_MASK, &mask);
                    const uint32_t size = uint32_t(payload.size());
                    answer(incr, 32, 1, &size);
                    incrWindow = r->requestor;
                    incrProperty = r->property;
                    incrType = r->target;
                    sending = payload;
                    sent = 0;
                } else if (isNamed(r->target) && (mode == "text" || mode == "elsewhere")) {
                    answer(r->target, 8, uint32_t(payload.size()), payload.data());
                } else {
                    notify.property = XCB_NONE;
                }
                xcb_send_event(c, 0, to, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char *>(&notify));
                xcb_flush(c);
            }
        } else if (type == XCB_PROPERTY_NOTIFY) {
            const auto *p = reinterpret_cast<xcb_property_notify_event_t *>(e);
            if (p->window == incrWindow && p->atom == incrProperty && p->state == XCB_PROPERTY_DELETE) {
                if (endless || drip) {
                    if (drip)
                        usleep(100 * 1000);
                    xcb_change_property(c, XCB_PROP_MODE_REPLACE, incrWindow, incrProperty, incrType, 8,
                                        uint32_t(sending.size()), sending.data());
                    sending = sampleText(piece); // only the first piece begins with a tag
                    if (drip)
                        say("piece");
                } else {
                    const size_t n = std::min(piece, sending.size() - sent);
                    xcb_change_property(c, XCB_PROP_MODE_REPLACE, incrWindow, incrProperty, incrType, 8, uint32_t(n),
                                        sending.data() + sent);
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
