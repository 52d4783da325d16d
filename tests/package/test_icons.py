"""The icon set: every image of every icon file is the rounded square on a transparent
surround, so docks, window switchers and the tray show no box around it."""

import os
import struct
import unittest

import gi

gi.require_version("GdkPixbuf", "2.0")
from gi.repository import GdkPixbuf, Gio, GLib  # noqa: E402

SOURCE_DIR = os.environ.get("TRESSIO_SOURCE_DIR", os.path.join(os.path.dirname(__file__), "..", ".."))
ICONS = os.path.join(SOURCE_DIR, "icons")
PNG_MAGIC = b"\x89PNG\r\n\x1a\n"


def png_image(data):
    stream = Gio.MemoryInputStream.new_from_bytes(GLib.Bytes.new(data))
    pixbuf = GdkPixbuf.Pixbuf.new_from_stream(stream, None)
    width, height, stride = pixbuf.get_width(), pixbuf.get_height(), pixbuf.get_rowstride()
    channels = pixbuf.get_n_channels()
    pixels = pixbuf.get_pixels()

    def alpha(x, y):
        return pixels[y * stride + x * channels + 3] if pixbuf.get_has_alpha() else 255
    return width, height, alpha


def bmp_image(data):
    # An icon file's bitmap: BGRA rows from the bottom up, then the 1-bit transparency mask.
    header_size, width, double_height = struct.unpack("<Iii", data[:12])
    height = double_height // 2
    pixels = data[header_size:header_size + width * height * 4]
    mask_stride = ((width + 31) // 32) * 4
    mask = data[header_size + width * height * 4:]

    def alpha(x, y):
        row = height - 1 - y
        masked = mask[row * mask_stride + x // 8] & (0x80 >> (x % 8))
        return 0 if masked else pixels[(row * width + x) * 4 + 3]
    return width, height, alpha


def images(name):
    """(label, width, height, alpha(x, y)) of each image the file holds."""
    with open(os.path.join(ICONS, name), "rb") as file:
        data = file.read()
    if name.endswith(".png"):
        yield (name, *png_image(data))
    elif name.endswith(".ico"):
        count = struct.unpack("<H", data[4:6])[0]
        for index in range(count):
            size, offset = struct.unpack("<II", data[6 + 16 * index + 8:6 + 16 * index + 16])
            entry = data[offset:offset + size]
            yield (f"{name}[{index}]", *(png_image(entry) if entry.startswith(PNG_MAGIC) else bmp_image(entry)))
    elif name.endswith(".icns"):
        offset = 8
        while offset < len(data):
            kind, size = data[offset:offset + 4], struct.unpack(">I", data[offset + 4:offset + 8])[0]
            entry = data[offset + 8:offset + size]
            if entry.startswith(PNG_MAGIC):
                yield (f"{name}[{kind.decode()}]", *png_image(entry))
            offset += size


class IconTest(unittest.TestCase):
    def test_every_image_has_transparent_corners_and_an_opaque_middle(self):
        seen = []
        for name in ("32x32.png", "128x128.png", "128x128@2x.png", "icon.ico", "icon.icns"):
            for label, width, height, alpha in images(name):
                seen.append((width, label))
                with self.subTest(image=label, size=width):
                    corners = [alpha(x, y) for x in (0, width - 1) for y in (0, height - 1)]
                    self.assertEqual(corners, [0, 0, 0, 0])
                    self.assertEqual(alpha(width // 2, height // 2), 255)
                    # The square reaches close to the edges: a thin transparent margin only.
                    self.assertEqual(alpha(width // 2, height // 8), 255)
        self.assertEqual({size for size, _ in seen} >= {16, 32, 128, 256}, True, seen)


if __name__ == "__main__":
    unittest.main()
