#!/usr/bin/env python3
"""Drives a program's window on an X server (Xvfb) through libX11, with nothing but Python.

  xwin.py run [--shot OUT.png] [--wait SECONDS] [--title TITLE] -- PROGRAM ARGS...

Starts PROGRAM, waits until a window titled TITLE is mapped and then WAIT seconds more,
optionally saves the whole screen as a PNG, sends the window a close request
(WM_DELETE_WINDOW, as a window manager does) and exits with the program's status. The
program's stdout and stderr pass through.
"""
import argparse
import ctypes
import ctypes.util
import struct
import subprocess
import sys
import time
import zlib

x11 = ctypes.CDLL(ctypes.util.find_library("X11") or "libX11.so.6")
Window = ctypes.c_ulong
Atom = ctypes.c_ulong


class XClientMessageEvent(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", Window), ("message_type", Atom),
                ("format", ctypes.c_int), ("data", ctypes.c_long * 5)]


class XEvent(ctypes.Union):
    _fields_ = [("xclient", XClientMessageEvent), ("pad", ctypes.c_long * 24)]


class XImage(ctypes.Structure):
    _fields_ = [("width", ctypes.c_int), ("height", ctypes.c_int), ("xoffset", ctypes.c_int),
                ("format", ctypes.c_int), ("data", ctypes.POINTER(ctypes.c_ubyte)),
                ("byte_order", ctypes.c_int), ("bitmap_unit", ctypes.c_int),
                ("bitmap_bit_order", ctypes.c_int), ("bitmap_pad", ctypes.c_int), ("depth", ctypes.c_int),
                ("bytes_per_line", ctypes.c_int), ("bits_per_pixel", ctypes.c_int)]


x11.XOpenDisplay.restype = ctypes.c_void_p
x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
x11.XDefaultRootWindow.restype = Window
x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
x11.XInternAtom.restype = Atom
x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
x11.XQueryTree.argtypes = [ctypes.c_void_p, Window, ctypes.POINTER(Window), ctypes.POINTER(Window),
                           ctypes.POINTER(ctypes.POINTER(Window)), ctypes.POINTER(ctypes.c_uint)]
x11.XFetchName.argtypes = [ctypes.c_void_p, Window, ctypes.POINTER(ctypes.c_char_p)]
x11.XSendEvent.argtypes = [ctypes.c_void_p, Window, ctypes.c_int, ctypes.c_long, ctypes.POINTER(XEvent)]
x11.XFlush.argtypes = [ctypes.c_void_p]
x11.XFree.argtypes = [ctypes.c_void_p]
x11.XGetImage.restype = ctypes.POINTER(XImage)
x11.XGetImage.argtypes = [ctypes.c_void_p, Window, ctypes.c_int, ctypes.c_int, ctypes.c_uint, ctypes.c_uint,
                          ctypes.c_ulong, ctypes.c_int]
x11.XDisplayWidth.argtypes = [ctypes.c_void_p, ctypes.c_int]
x11.XDisplayHeight.argtypes = [ctypes.c_void_p, ctypes.c_int]
x11.XGetWindowProperty.argtypes = [ctypes.c_void_p, Window, Atom, ctypes.c_long, ctypes.c_long, ctypes.c_int,
                                   Atom, ctypes.POINTER(Atom), ctypes.POINTER(ctypes.c_int),
                                   ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.c_ulong),
                                   ctypes.POINTER(ctypes.POINTER(ctypes.c_ubyte))]


def window_name(dpy, w):
    # _NET_WM_NAME (UTF-8) first, then WM_NAME.
    utf8 = x11.XInternAtom(dpy, b"UTF8_STRING", 0)
    prop = x11.XInternAtom(dpy, b"_NET_WM_NAME", 0)
    t, f, n, left = Atom(), ctypes.c_int(), ctypes.c_ulong(), ctypes.c_ulong()
    data = ctypes.POINTER(ctypes.c_ubyte)()
    if x11.XGetWindowProperty(dpy, w, prop, 0, 1024, 0, utf8, ctypes.byref(t), ctypes.byref(f), ctypes.byref(n),
                              ctypes.byref(left), ctypes.byref(data)) == 0 and data:
        name = bytes(data[:n.value]).decode("utf-8", "replace")
        x11.XFree(data)
        if name:
            return name
    out = ctypes.c_char_p()
    if x11.XFetchName(dpy, w, ctypes.byref(out)) and out.value:
        return out.value.decode("latin-1")
    return ""


class XWindowAttributes(ctypes.Structure):
    _fields_ = [("x", ctypes.c_int), ("y", ctypes.c_int), ("width", ctypes.c_int), ("height", ctypes.c_int),
                ("border_width", ctypes.c_int), ("depth", ctypes.c_int), ("visual", ctypes.c_void_p),
                ("root", Window), ("c_class", ctypes.c_int), ("bit_gravity", ctypes.c_int),
                ("win_gravity", ctypes.c_int), ("backing_store", ctypes.c_int), ("backing_planes", ctypes.c_ulong),
                ("backing_pixel", ctypes.c_ulong), ("save_under", ctypes.c_int), ("colormap", ctypes.c_ulong),
                ("map_installed", ctypes.c_int), ("map_state", ctypes.c_int), ("all_event_masks", ctypes.c_long),
                ("your_event_mask", ctypes.c_long), ("do_not_propagate_mask", ctypes.c_long),
                ("override_redirect", ctypes.c_int), ("screen", ctypes.c_void_p)]


x11.XGetWindowAttributes.argtypes = [ctypes.c_void_p, Window, ctypes.POINTER(XWindowAttributes)]


def viewable(dpy, w):
    attrs = XWindowAttributes()
    return x11.XGetWindowAttributes(dpy, w, ctypes.byref(attrs)) and attrs.map_state == 2  # IsViewable


def find_window(dpy, root, title):
    """The mapped window titled `title` (the toolkit's hidden leader window bears the title too)."""
    stack = [root]
    while stack:
        w = stack.pop()
        if window_name(dpy, w) == title and viewable(dpy, w):
            return w
        r, p, children, n = Window(), Window(), ctypes.POINTER(Window)(), ctypes.c_uint()
        if x11.XQueryTree(dpy, w, ctypes.byref(r), ctypes.byref(p), ctypes.byref(children), ctypes.byref(n)):
            stack.extend(children[i] for i in range(n.value))
            if children:
                x11.XFree(children)
    return None


def close_request(dpy, w):
    ev = XEvent()
    ev.xclient.type = 33  # ClientMessage
    ev.xclient.window = w
    ev.xclient.message_type = x11.XInternAtom(dpy, b"WM_PROTOCOLS", 0)
    ev.xclient.format = 32
    ev.xclient.data[0] = x11.XInternAtom(dpy, b"WM_DELETE_WINDOW", 0)
    ev.xclient.data[1] = 0  # CurrentTime
    x11.XSendEvent(dpy, w, 0, 0, ctypes.byref(ev))
    x11.XFlush(dpy)


def screenshot(dpy, root, path):
    w, h = x11.XDisplayWidth(dpy, 0), x11.XDisplayHeight(dpy, 0)
    img = x11.XGetImage(dpy, root, 0, 0, w, h, 0xFFFFFFFF, 2)  # ZPixmap
    im = img.contents
    raw = ctypes.string_at(im.data, im.bytes_per_line * h)
    rows = []
    for y in range(h):
        line = raw[y * im.bytes_per_line:y * im.bytes_per_line + 4 * w]
        rgb = bytearray(3 * w)
        rgb[0::3] = line[2::4]
        rgb[1::3] = line[1::4]
        rgb[2::3] = line[0::4]
        rows.append(b"\x00" + bytes(rgb))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 2, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(b"".join(rows), 6)) + chunk(b"IEND", b"")
    with open(path, "wb") as f:
        f.write(png)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("command", choices=["run"])
    ap.add_argument("--shot")
    ap.add_argument("--wait", type=float, default=2.0)
    ap.add_argument("--title", default="TEVRAN Pellaro")
    ap.add_argument("--timeout", type=float, default=60.0)
    argv = sys.argv[1:]
    if "--" not in argv:
        ap.error("the program follows --")
    cut = argv.index("--")
    a = ap.parse_args(argv[:cut])
    prog = argv[cut + 1:]
    dpy = x11.XOpenDisplay(None)
    if not dpy:
        print("xwin: no X display", file=sys.stderr)
        return 125
    root = x11.XDefaultRootWindow(dpy)
    child = subprocess.Popen(prog)
    end = time.time() + a.timeout
    w = None
    while w is None and child.poll() is None and time.time() < end:
        time.sleep(0.1)
        w = find_window(dpy, root, a.title)
    if w is None:
        print("xwin: no window titled %r" % a.title, file=sys.stderr)
        child.kill()
        child.wait()
        return 124
    time.sleep(a.wait)
    if a.shot:
        screenshot(dpy, root, a.shot)
    close_request(dpy, w)
    try:
        return child.wait(timeout=max(1.0, end - time.time()))
    except subprocess.TimeoutExpired:
        print("xwin: the program did not end after the close request", file=sys.stderr)
        child.kill()
        child.wait()
        return 124


if __name__ == "__main__":
    sys.exit(main())
