# A Tk Entry or Text for the capture tests: tk_field.py entry|text TITLE TEXT OUT [CLASS]. The cursor
# starts at the beginning, nothing selected. CLASS is the window class the program names itself (Tk).
# Keeps the field's value in OUT (bytes as the widget has them, without Text's own final line end).
import os
import sys
import tkinter as tk

kind, title, text, out = sys.argv[1:5]
root = tk.Tk(className=sys.argv[5] if len(sys.argv) > 5 else "Tk")
root.title(title)
if kind == "entry":
    w = tk.Entry(root, width=40)
    w.insert(0, text)
    w.icursor(0)
    value = lambda: w.get()
else:
    w = tk.Text(root, height=5, width=40)
    w.insert("1.0", text)
    w.mark_set("insert", "1.0")
    value = lambda: w.get("1.0", "end-1c")
w.pack()
w.focus_force()
last = None


def save():
    global last
    v = value()
    if v != last:
        with open(out + ".tmp", "w", encoding="utf-8", newline="") as f:
            f.write(v)
        os.replace(out + ".tmp", out)
        last = v
    root.after(50, save)


save()
root.mainloop()
