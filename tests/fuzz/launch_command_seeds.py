#!/usr/bin/env python3
"""Writes the seeds of the launch-command fuzz target into corpus/launch_command/.

Each seed is a recipe in the layout launch_command_fuzz.cpp reads (a header, four addresses, three
texts, the settings, keys); run this again when that layout changes:

    tests/fuzz/launch_command_seeds.py tests/fuzz/corpus/launch_command
"""
import os
import struct
import sys

# The special keys in the order of the target's SpecialKeys table (bytes 0x60 and up).
SPECIAL = ["esc", "backspace", "ctrlBackspace", "tab", "shiftTab", "enter", "enter", "altW", "altT",
           "altF", "altO", "altS", "altY", "altN", "home", "greyHome", "up", "pageUp", "left",
           "greyLeft", "right", "end", "down", "pageDown", "del", "greyDel", "ctrlLeft", "ctrlRight",
           "insert", "space", "keypadEnter", "altC"]


def key(name):
    return bytes([0x60 + SPECIAL.index(name)])


def typed(text):
    return bytes(ord(c) - 0x20 for c in text)


def header(token=0, sizing=0, size=0, layout=0, fault=0):
    return bytes([token, sizing]) + struct.pack(">I", size) + bytes([layout, fault])


def addr(how=0, value=0, shift=0, spelling=0, detail=0, extra=b""):
    return bytes([how]) + struct.pack(">I", value) + bytes([shift, spelling, detail]) + extra


def text(content=b"", how=0, length=None):
    n = len(content) if length is None else length
    return bytes([n, how]) + (content if how % 4 == 0 else b"")


def recipe(h, addrs, texts, settings=b"\0", keys=b""):
    return h + b"".join(addrs) + b"".join(texts) + settings + keys


PLAIN = [addr(), addr(), addr(), addr()]
# Apart, so that a write past the end of one record lands outside every record.
APART = [addr(value=0x1000 * i) for i in range(4)]
EMPTY = [text(), text(), text()]

SEEDS = {
    # tfind's own launch: search everything, choose the selected (last) row
    "launch_pick": recipe(header(), APART, EMPTY, keys=key("enter") + key("down") + key("enter")),
    # a wildcard and a text in the records, edited by typing; the file found is chosen
    "texts_edited": recipe(header(), APART, [text(b"SUB\\*.TXX"), text(b"C:\\OLD.TXT"), text(b"alpha")],
                           keys=key("end") + key("backspace") + typed("T") + key("tab") +
                           typed("bravo") + key("enter") + key("enter")),
    # 255-character texts; typing at the capacity, Insert toggled
    "texts_full": recipe(header(), PLAIN,
                         [text(how=1 | (3 << 2), length=255), text(how=0x42, length=255),
                          text(how=1 | (5 << 2), length=255)],
                         keys=key("end") + typed("XYZ") + key("insert") + key("home") + typed("AB") +
                         key("altT") + key("end") + typed("q") + key("altO")),
    # records at the image's end and one byte past it, at the end of the address space, null
    "edges": recipe(header(), [addr(how=3, value=0, shift=0xFF), addr(how=4, value=0x10),
                               addr(how=3, value=1), addr(how=5, value=0)], EMPTY),
    # the result text one byte past the image's end, the others inside
    "edge_past": recipe(header(), [addr(), addr(), addr(how=3, value=1), addr()], EMPTY),
    # every record flush with the image's end, overlapping; the result written over the wildcard
    "edge_inside": recipe(header(), [addr(how=3, value=0), addr(how=3, value=0, shift=7),
                                     addr(how=3, value=0xFE), addr(how=6, value=0x9E000010)], EMPTY,
                          keys=key("enter") + key("enter")),
    # the spellings: +, zero padding, overflowing digits, a foreign byte, missing, 2^32 off
    "spellings": recipe(header(), [addr(spelling=8), addr(spelling=9, detail=20),
                                   addr(spelling=10, detail=11),
                                   addr(spelling=11, detail=3, extra=b"\xff")], EMPTY),
    "spellings_out": recipe(header(), [addr(spelling=13, detail=0), addr(spelling=13, detail=1),
                                       addr(spelling=13, detail=5), addr(spelling=12)], EMPTY),
    "spellings_odd": recipe(header(layout=4), [addr(spelling=14, detail=3), addr(spelling=15),
                                               addr(spelling=9), addr(spelling=14, detail=5)], EMPTY),
    # a smaller memory, and none
    "small_image": recipe(header(sizing=2, size=0x90280), PLAIN, EMPTY),
    "no_memory": recipe(header(sizing=3), PLAIN, EMPTY),
    # a read error in the content scan opens a box, twice; the settings ask for the sound cue
    # and the pointer on the buttons
    "error_box": recipe(header(fault=4 | 2 | (1 << 5)), APART, [text(b"*.*"), text(), text(b"bravo")],
                        settings=b"\x02",
                        keys=key("enter") + key("altY") + key("enter") + key("altN") + key("enter")),
    # the token and a byte more, odd separators, trailing words; no token, monochrome
    "token_plus_one": recipe(header(token=5, layout=0x20 | 0x40 | 2), PLAIN, EMPTY),
    "banner_mono": recipe(header(token=7, layout=0x80 | 5), PLAIN, EMPTY),
}

if __name__ == "__main__":
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    for name, data in SEEDS.items():
        with open(os.path.join(out, name), "wb") as f:
            f.write(data)
