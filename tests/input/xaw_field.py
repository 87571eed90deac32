# An Athena (Xaw) Text for the capture tests: xaw_field.py TITLE TEXT OUT CLASS. The cursor starts at the
# beginning, nothing selected; CLASS is the window class the program names itself. Keeps the field's
# value in OUT. Driven through ctypes, so it needs only the runtime libraries (libXt, libXaw).
import ctypes
import os
import sys

title, text, out, app_class = sys.argv[1:5]
xt = ctypes.CDLL("libXt.so.6")
xaw = ctypes.CDLL("libXaw.so.7")


class Arg(ctypes.Structure):
    _fields_ = [("name", ctypes.c_char_p), ("value", ctypes.c_long)]


def args(**values):
    kept = []  # the strings must outlive the call
    array = (Arg * len(values))()
    for i, (name, value) in enumerate(values.items()):
        if isinstance(value, bytes):
            kept.append(ctypes.c_char_p(value))
            value = ctypes.cast(kept[-1], ctypes.c_void_p).value
        array[i] = Arg(name.encode(), value)
    return array, len(values), kept


vp = ctypes.c_void_p
xt.XtOpenApplication.restype = vp
xt.XtOpenApplication.argtypes = [ctypes.POINTER(vp), ctypes.c_char_p, vp, ctypes.c_uint,
                                 ctypes.POINTER(ctypes.c_int), vp, vp, vp, vp, ctypes.c_uint]
xt.XtCreateManagedWidget.restype = vp
xt.XtCreateManagedWidget.argtypes = [ctypes.c_char_p, vp, vp, vp, ctypes.c_uint]
xt.XtRealizeWidget.argtypes = [vp]
xt.XtSetKeyboardFocus.argtypes = [vp, vp]
xt.XtGetValues.argtypes = [vp, vp, ctypes.c_uint]
TIMER = ctypes.CFUNCTYPE(None, vp, vp)
xt.XtAppAddTimeOut.argtypes = [vp, ctypes.c_ulong, TIMER, vp]
xt.XtAppMainLoop.argtypes = [vp]

app = vp()
# The one X font every server has: the same layout whatever fonts are installed.
argc = ctypes.c_int(3)
argv = (ctypes.c_char_p * 4)(b"xaw_field", b"-fn", b"fixed", None)
shell_args, shell_count, kept_shell = args(title=title.encode(), input=1)  # the window manager may focus it
top = xt.XtOpenApplication(ctypes.byref(app), app_class.encode(), None, 0, ctypes.byref(argc), argv, None,
                           vp.in_dll(xt, "applicationShellWidgetClass").value, shell_args, shell_count)
XAW_TEXT_EDIT = 2
text_args, text_count, kept_text = args(string=text.encode(), editType=XAW_TEXT_EDIT, width=400, height=120)
field = xt.XtCreateManagedWidget(b"text", vp.in_dll(xaw, "asciiTextWidgetClass").value, top, text_args, text_count)
xt.XtSetKeyboardFocus(top, field)
xt.XtRealizeWidget(top)

last = None


@TIMER
def save(closure, timer_id):
    global last
    value = ctypes.c_char_p()
    get = (Arg * 1)(Arg(b"string", ctypes.cast(ctypes.byref(value), ctypes.c_void_p).value))
    xt.XtGetValues(field, get, 1)
    v = value.value or b""
    if v != last:
        with open(out + ".tmp", "wb") as f:
            f.write(v)
        os.replace(out + ".tmp", out)
        last = v
    xt.XtAppAddTimeOut(app, 50, save, None)


save(None, None)
xt.XtAppMainLoop(app)
