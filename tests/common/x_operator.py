"""An operator at the X display the program shows its windows on (run under
xvfb-run with QT_QPA_PLATFORM=xcb): which windows are open, and keys pressed
as on a keyboard (the X test extension), so a box is answered as a person
answers it, not by the program's test answerer.

    operator = x_operator.Operator()          # the display of $DISPLAY
    operator.window_titles()                  # titles of the windows shown
    operator.press("Return")                  # the key goes where the focus is
    operator.press_with("Shift_L", "Tab")     # a key with a modifier held
    operator.window_geometry("Print Preview") # where a window came up
    operator.window_boxes()                   # every shown window's place, untitled ones too
    operator.focus("Loss Model Calculator")   # the keyboard to a window another covers
    operator.click(x, y)                      # the left button, where a person points
    operator.right_click(x, y)                # the right button: a context menu
    operator.context_menu(x, y)               # the same, and waits until the menu is up
    operator.has_focus("Save As")             # the keyboard goes to that window now
    picture = operator.grab()                 # the screen as rows of (r, g, b), for finding a widget
    operator.screenshot("screen.png")         # the whole display as PNG"""
import ctypes
import ctypes.util
import os
import struct
import time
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
        self.x11.XSetInputFocus.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_ulong]
        self.x11.XGetInputFocus.argtypes = [ctypes.c_void_p, ctypes.POINTER(ctypes.c_ulong),
                                            ctypes.POINTER(ctypes.c_int)]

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
        self.xtst.XTestFakeButtonEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
        self.xtst.XTestFakeMotionEvent.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int, ctypes.c_int,
                                                   ctypes.c_ulong]

        class XImage(ctypes.Structure):
            _fields_ = [("width", ctypes.c_int), ("height", ctypes.c_int), ("xoffset", ctypes.c_int),
                        ("format", ctypes.c_int), ("data", ctypes.POINTER(ctypes.c_ubyte)),
                        ("byte_order", ctypes.c_int), ("bitmap_unit", ctypes.c_int),
                        ("bitmap_bit_order", ctypes.c_int), ("bitmap_pad", ctypes.c_int), ("depth", ctypes.c_int),
                        ("bytes_per_line", ctypes.c_int), ("bits_per_pixel", ctypes.c_int),
                        ("red_mask", ctypes.c_ulong), ("green_mask", ctypes.c_ulong), ("blue_mask", ctypes.c_ulong)]

        self.x11.XGetImage.restype = ctypes.POINTER(XImage)
        self.x11.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
                                       ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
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

    def _mapped(self):
        """(window, attributes) of the top-level windows shown now (mapped),
        in stacking order, those without a title too."""
        root = self.x11.XDefaultRootWindow(self.display)
        root_return = ctypes.c_ulong()
        parent = ctypes.c_ulong()
        children = ctypes.POINTER(ctypes.c_ulong)()
        count = ctypes.c_uint()
        if not self.x11.XQueryTree(self.display, root, ctypes.byref(root_return), ctypes.byref(parent),
                                   ctypes.byref(children), ctypes.byref(count)):
            return []
        shown = []
        for i in range(count.value):
            attributes = self.attributes_type()
            if self.x11.XGetWindowAttributes(self.display, children[i], ctypes.byref(attributes)) \
                    and attributes.map_state == 2:  # IsViewable
                shown.append((children[i], attributes))
        if children:
            self.x11.XFree(children)
        return shown

    def _windows(self):
        """(window, attributes, title) of the top-level windows shown now
        (mapped) that have a title, in stacking order."""
        shown = []
        for window, attributes in self._mapped():
            name = ctypes.c_char_p()
            if self.x11.XFetchName(self.display, window, ctypes.byref(name)) and name.value is not None:
                shown.append((window, attributes, name.value.decode("utf-8", errors="replace")))
                self.x11.XFree(name)
        return shown

    def window_boxes(self):
        """{window: (left, top, width, height)} of the top-level windows shown
        now, those without a title too (a progress window has none): a window
        that came is told apart from those there before by its id."""
        return {window: (attributes.x, attributes.y, attributes.width, attributes.height)
                for window, attributes in self._mapped()}

    def window_titles(self):
        """The titles of the top-level windows shown now (mapped), in stacking order."""
        return [title for _, _, title in self._windows()]

    def shown(self, title):
        return title in self.window_titles()

    def window_geometry(self, title):
        """(left, top, width, height) on the screen of the shown top-level
        window of that title, or None: where a dialog without a window
        manager came up, so its buttons can be found in it."""
        found = None
        for _, attributes, name in self._windows():
            if name == title:
                found = (attributes.x, attributes.y, attributes.width, attributes.height)
        return found

    def focus(self, title):
        """Gives the keyboard to the shown window of that title, as a person
        does by clicking into a window that another one covers (without a
        window manager nobody else moves the focus). False if none is shown."""
        for window, _, name in self._windows():
            if name == title:
                self.x11.XSetInputFocus(self.display, window, 2, 0)  # RevertToParent, CurrentTime
                self.x11.XSync(self.display, 0)
                return True
        return False

    def has_focus(self, title):
        """Whether the keyboard goes to the shown window of that title (or a
        window inside it) now. A key pressed while a new window is shown but
        not yet given the keyboard goes to the one under it, so a busy
        program's dialog is waited for until this holds."""
        focused = ctypes.c_ulong()
        revert = ctypes.c_int()
        self.x11.XGetInputFocus(self.display, ctypes.byref(focused), ctypes.byref(revert))
        ours = {window for window, _, name in self._windows() if name == title}
        root = self.x11.XDefaultRootWindow(self.display)
        window = focused.value
        while window and window != root:
            if window in ours:
                return True
            root_return = ctypes.c_ulong()
            parent = ctypes.c_ulong()
            children = ctypes.POINTER(ctypes.c_ulong)()
            count = ctypes.c_uint()
            if not self.x11.XQueryTree(self.display, window, ctypes.byref(root_return), ctypes.byref(parent),
                                       ctypes.byref(children), ctypes.byref(count)):
                return False
            if children:
                self.x11.XFree(children)
            window = parent.value
        return False

    def press_with(self, modifier, key):
        """Holds `modifier` ("Shift_L", "Alt_L", ...) while `key` is pressed."""
        held = self.x11.XKeysymToKeycode(self.display, self.x11.XStringToKeysym(modifier.encode()))
        self.xtst.XTestFakeKeyEvent(self.display, held, 1, 0)
        self.x11.XSync(self.display, 0)
        self.press(key)
        self.xtst.XTestFakeKeyEvent(self.display, held, 0, 0)
        self.x11.XSync(self.display, 0)

    def press(self, key):
        """Presses and releases one key (an X key name: "Return", "Escape")."""
        code = self.x11.XKeysymToKeycode(self.display, self.x11.XStringToKeysym(key.encode()))
        self.xtst.XTestFakeKeyEvent(self.display, code, 1, 0)
        self.xtst.XTestFakeKeyEvent(self.display, code, 0, 0)
        self.x11.XSync(self.display, 0)

    # ------------------------------------------------------------ the pointer

    def move(self, x, y):
        self.xtst.XTestFakeMotionEvent(self.display, -1, int(x), int(y), 0)
        self.x11.XSync(self.display, 0)

    def click(self, x, y, clicks=1):
        """Points at (x, y) of the screen and clicks the left button `clicks`
        times. The clicks go to the X server in one request, which stamps
        them as it takes them: a double click (two clicks within the
        double-click interval) stays one however long a busy machine holds
        this process up, where a pause between them split it."""
        self.move(x, y)
        for _ in range(clicks):
            self.xtst.XTestFakeButtonEvent(self.display, 1, 1, 0)
            if clicks == 1:
                self.x11.XSync(self.display, 0)
            self.xtst.XTestFakeButtonEvent(self.display, 1, 0, 0)
        self.x11.XSync(self.display, 0)

    def right_click(self, x, y):
        """Points at (x, y) and clicks the right button (a context menu)."""
        self.move(x, y)
        self.xtst.XTestFakeButtonEvent(self.display, 3, 1, 0)
        self.x11.XSync(self.display, 0)
        self.xtst.XTestFakeButtonEvent(self.display, 3, 0, 0)
        self.x11.XSync(self.display, 0)

    def context_menu(self, x, y, timeout=60):
        """Right-clicks at (x, y) and waits until a window that was not shown
        before comes (the menu, untitled): keys pressed before it is up go to
        the window under it. False if none came within `timeout` s (a hang)."""
        before = set(self.window_boxes())
        self.right_click(x, y)
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if set(self.window_boxes()) - before:
                return True
            time.sleep(0.02)
        return False

    def keys_until_shown(self, start, keys, title, rounds, pause=0.1, settle=1.0, late=60):
        """Clicks at `start` and presses `keys` in turn (a hand's `pause`
        after each) until a window titled `title` shows, at most `rounds`
        times, each followed by `settle` s for it to come. A busy program
        takes the keys later than they were pressed, so the window may come
        after the last round: it is waited for `late` s more. Should it still
        not come, the keys may have gone where the click did not land (a
        window still being laid out): the whole is done once more. True when
        the window is shown."""
        for _ in range(2):
            self.click(*start)
            for _ in range(rounds):
                for key in keys:
                    self.press(key)
                    time.sleep(pause)
                if self._shown_within(title, settle):
                    return True
            if self._shown_within(title, late):
                return True
        return False

    def _shown_within(self, title, seconds):
        deadline = time.monotonic() + seconds
        while True:
            if self.shown(title):
                return True
            if time.monotonic() >= deadline:
                return False
            time.sleep(0.05)

    # ------------------------------------------------------------ the picture

    def grab(self):
        """The whole screen as a Picture (24 or 32 bits a pixel, as Xvfb gives it)."""
        root = self.x11.XDefaultRootWindow(self.display)
        attributes = self.attributes_type()
        self.x11.XGetWindowAttributes(self.display, root, ctypes.byref(attributes))
        width, height = attributes.width, attributes.height
        all_planes = (1 << 64) - 1
        image = self.x11.XGetImage(self.display, root, 0, 0, width, height, all_planes, 2)  # ZPixmap
        if not image:
            raise RuntimeError("the screen cannot be read")
        line = image.contents.bytes_per_line
        data = ctypes.string_at(image.contents.data, line * height)
        if image.contents.bits_per_pixel != 32:
            raise RuntimeError("%d bits a pixel are not read here" % image.contents.bits_per_pixel)
        libc = ctypes.CDLL(None)
        libc.free.argtypes = [ctypes.c_void_p]
        libc.free(ctypes.cast(image.contents.data, ctypes.c_void_p))
        libc.free(ctypes.cast(image, ctypes.c_void_p))
        return Picture(width, height, line, data)


    def screen_size(self):
        """Width and height of the display in pixels."""
        root = self.x11.XDefaultRootWindow(self.display)
        attributes = self.attributes_type()
        self.x11.XGetWindowAttributes(self.display, root, ctypes.byref(attributes))
        return attributes.width, attributes.height

    def screenshot(self, path):
        """The whole display as an RGB PNG, written without any image tool."""
        self.grab().save_png(path)


class Picture:
    """A screen grab: pixels as 32-bit words, blue, green, red, unused."""

    def __init__(self, width, height, line, data):
        self.width, self.height, self.line, self.data = width, height, line, data

    def pixel(self, x, y):
        at = y * self.line + 4 * x
        b, g, r = self.data[at], self.data[at + 1], self.data[at + 2]
        return r, g, b

    def find(self, colour, tolerance=0, region=None):
        """The bounding box (left, top, right, bottom) of the pixels within
        `tolerance` of `colour` (r, g, b) in each channel, inside `region`
        (the same form; the whole screen by default), or None. Styles paint
        buttons with gradients: a tolerance finds them by their hue."""
        import numpy as np
        left, top, right, bottom = region or (0, 0, self.width - 1, self.height - 1)
        words = np.frombuffer(self.data, dtype=np.uint8).reshape(self.height, self.line)
        pixels = words[top:bottom + 1, 4 * left:4 * (right + 1)].reshape(bottom - top + 1, right - left + 1, 4)
        rgb = pixels[:, :, 2::-1].astype(np.int16)
        near = np.all(np.abs(rgb - np.array(colour, dtype=np.int16)) <= tolerance, axis=2)
        ys, xs = np.nonzero(near)
        if len(xs) == 0:
            return None
        return left + int(xs.min()), top + int(ys.min()), left + int(xs.max()), top + int(ys.max())

    def save_png(self, path):
        """Writes the picture as an RGB PNG (to be looked at, not compared)."""
        rows = []
        for y in range(self.height):
            row = bytearray(3 * self.width)
            source = self.data[y * self.line:y * self.line + 4 * self.width]
            row[0::3] = source[2::4]
            row[1::3] = source[1::4]
            row[2::3] = source[0::4]
            rows.append(b"\0" + bytes(row))

        def chunk(kind, body):
            return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))

        with open(path, "wb") as f:
            f.write(b"\x89PNG\r\n\x1a\n")
            f.write(chunk(b"IHDR", struct.pack(">IIBBBBB", self.width, self.height, 8, 2, 0, 0, 0)))
            f.write(chunk(b"IDAT", zlib.compress(b"".join(rows), 6)))
            f.write(chunk(b"IEND", b""))
