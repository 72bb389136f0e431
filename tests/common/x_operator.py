"""An operator at the X display the program shows its windows on (run under
xvfb-run with QT_QPA_PLATFORM=xcb): which windows are open, and keys pressed
as on a keyboard (the X test extension), so a box is answered as a person
answers it, not by the program's test answerer.

    operator = x_operator.Operator()          # the display of $DISPLAY
    operator.window_titles()                  # titles of the windows shown
    operator.press("Return")                  # the key goes where the focus is
    operator.screenshot("screen.png")         # the whole display as PNG"""
import ctypes
import ctypes.util
import os
import struct
import zlib


class Operator:
    def __init__(self, display=None):
        self.x11 = ctypes.CDLL(ctypes.util.find_library("X11") or "libX11.so.6")
        self.xtst = ctypes.CDLL(ctypes.util.find_library("Xtst") or "libXtst.so.6")
        self.x11.XOpenDisplay.restype = ctypes.c_void_p
        self.x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
        self.x11.XDefaultRootWindow.restype = ctypes.c_ulong
        self.x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        self.x11.XQueryTree.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(ctypes.c_ulong),
                                        ctypes.POINTER(ctypes.c_ulong),
                                        ctypes.POINTER(ctypes.POINTER(ctypes.c_ulong)),
                                        ctypes.POINTER(ctypes.c_uint)]
        self.x11.XFetchName.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(ctypes.c_char_p)]
        self.x11.XFree.argtypes = [ctypes.c_void_p]
        self.x11.XStringToKeysym.restype = ctypes.c_ulong
        self.x11.XStringToKeysym.argtypes = [ctypes.c_char_p]
        self.x11.XKeysymToKeycode.restype = ctypes.c_ubyte
        self.x11.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        self.x11.XFlush.argtypes = [ctypes.c_void_p]
        self.x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]

        class XWindowAttributes(ctypes.Structure):
            _fields_ = [("x", ctypes.c_int), ("y", ctypes.c_int), ("width", ctypes.c_int),
                        ("height", ctypes.c_int), ("border_width", ctypes.c_int), ("depth", ctypes.c_int),
                        ("visual", ctypes.c_void_p), ("root", ctypes.c_ulong), ("c_class", ctypes.c_int),
                        ("bit_gravity", ctypes.c_int), ("win_gravity", ctypes.c_int),
                        ("backing_store", ctypes.c_int), ("backing_planes", ctypes.c_ulong),
                        ("backing_pixel", ctypes.c_ulong), ("save_under", ctypes.c_int),
                        ("colormap", ctypes.c_ulong), ("map_installed", ctypes.c_int),
                        ("map_state", ctypes.c_int), ("all_event_masks", ctypes.c_long),
                        ("your_event_mask", ctypes.c_long), ("do_not_propagate_mask", ctypes.c_long),
                        ("override_redirect", ctypes.c_int), ("screen", ctypes.c_void_p)]

        self.attributes_type = XWindowAttributes
        self.x11.XGetWindowAttributes.argtypes = [ctypes.c_void_p, ctypes.c_ulong,
                                                  ctypes.POINTER(XWindowAttributes)]
        self.xtst.XTestFakeKeyEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
        # A window may go between the listing and the question about it: the
        # default handler would end this process on that error.
        handler_type = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)
        self.error_handler = handler_type(lambda display, event: 0)
        self.x11.XSetErrorHandler.argtypes = [handler_type]
        self.x11.XSetErrorHandler(self.error_handler)
        name = (display or os.environ.get("DISPLAY", "")).encode()
        self.display = self.x11.XOpenDisplay(name)
        if not self.display:
            raise RuntimeError("no X display %r" % name)

    def window_titles(self):
        """The titles of the top-level windows shown now (mapped), in stacking order."""
        root = self.x11.XDefaultRootWindow(self.display)
        root_return = ctypes.c_ulong()
        parent = ctypes.c_ulong()
        children = ctypes.POINTER(ctypes.c_ulong)()
        count = ctypes.c_uint()
        if not self.x11.XQueryTree(self.display, root, ctypes.byref(root_return), ctypes.byref(parent),
                                   ctypes.byref(children), ctypes.byref(count)):
            return []
        titles = []
        for i in range(count.value):
            window = children[i]
            attributes = self.attributes_type()
            if not self.x11.XGetWindowAttributes(self.display, window, ctypes.byref(attributes)):
                continue
            if attributes.map_state != 2:  # IsViewable
                continue
            name = ctypes.c_char_p()
            if self.x11.XFetchName(self.display, window, ctypes.byref(name)) and name.value is not None:
                titles.append(name.value.decode("utf-8", errors="replace"))
                self.x11.XFree(name)
        if children:
            self.x11.XFree(children)
        return titles

    def shown(self, title):
        return title in self.window_titles()

    def press(self, key):
        """Presses and releases one key (an X key name: "Return", "Escape")."""
        code = self.x11.XKeysymToKeycode(self.display, self.x11.XStringToKeysym(key.encode()))
        self.xtst.XTestFakeKeyEvent(self.display, code, 1, 0)
        self.xtst.XTestFakeKeyEvent(self.display, code, 0, 0)
        self.x11.XSync(self.display, 0)

    def screen_size(self):
        """Width and height of the display in pixels."""
        root = self.x11.XDefaultRootWindow(self.display)
        attributes = self.attributes_type()
        self.x11.XGetWindowAttributes(self.display, root, ctypes.byref(attributes))
        return attributes.width, attributes.height

    def screenshot(self, path):
        """The whole display as an RGB PNG (a 24- or 32-bit TrueColor screen,
        as Xvfb's), written without any image tool."""
        root = self.x11.XDefaultRootWindow(self.display)
        width, height = self.screen_size()
        self.x11.XGetImage.restype = ctypes.c_void_p
        self.x11.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
                                       ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
        self.x11.XGetPixel.restype = ctypes.c_ulong
        self.x11.XGetPixel.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int]
        image = self.x11.XGetImage(self.display, root, 0, 0, width, height, 0xFFFFFFFF, 2)  # ZPixmap
        if not image:
            raise RuntimeError("the display cannot be read")

        # The image's own fields: its data and line length (XImage of Xlib).
        class XImage(ctypes.Structure):
            _fields_ = [("width", ctypes.c_int), ("height", ctypes.c_int), ("xoffset", ctypes.c_int),
                        ("format", ctypes.c_int), ("data", ctypes.c_void_p), ("byte_order", ctypes.c_int),
                        ("bitmap_unit", ctypes.c_int), ("bitmap_bit_order", ctypes.c_int),
                        ("bitmap_pad", ctypes.c_int), ("depth", ctypes.c_int), ("bytes_per_line", ctypes.c_int),
                        ("bits_per_pixel", ctypes.c_int)]

        header = XImage.from_address(image)
        if header.bits_per_pixel != 32:
            raise RuntimeError("%d bits per pixel are not read here" % header.bits_per_pixel)
        raw = ctypes.string_at(header.data, header.bytes_per_line * height)
        rows = []
        for y in range(height):
            line = raw[y * header.bytes_per_line:y * header.bytes_per_line + 4 * width]
            rgb = bytearray(3 * width)
            rgb[0::3] = line[2::4]
            rgb[1::3] = line[1::4]
            rgb[2::3] = line[0::4]
            rows.append(b"\0" + bytes(rgb))
        # XDestroyImage is a macro: the pixels and the image are freed one by one.
        self.x11.XFree(ctypes.c_void_p(header.data))
        self.x11.XFree(ctypes.c_void_p(image))

        def chunk(kind, data):
            return (struct.pack(">I", len(data)) + kind + data
                    + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))

        with open(path, "wb") as f:
            f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
                    + chunk(b"IDAT", zlib.compress(b"".join(rows), 6)) + chunk(b"IEND", b""))
