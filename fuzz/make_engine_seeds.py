#!/usr/bin/env python3
"""Writes the seed corpus of the fuzz target "engine" from the real servers' packets in
corpus/packet: exchanges in each of the target's states (see engine_target.cpp for the input
form); and, into regressions/engine, the exchanges with blocks larger than the block size in
effect that once wrote past the download's buffer, and those with datagrams larger than the
engine's packet buffer once was (32 KiB of data), whose blocks reached the file cut. Run by hand
from the fuzz folder when the packet corpus changes:
  fuzz/make_engine_seeds.py
"""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))
PACKETS = os.path.join(HERE, "corpus", "packet")
OUT = os.path.join(HERE, "corpus", "engine")
REGRESSIONS = os.path.join(HERE, "regressions", "engine")

TRANSFER, REQUEST_PORT, STRANGER = 0, 1, 2
FILLED = 4  # flag bit: the datagram's head is given, the rest of its length is a pattern

# Selector bits: the state (0-1), no options (2), variant (3-4), block size (5-6), OACK first (7).
DOWNLOAD, DOWNLOAD_MID, UPLOAD, UPLOAD_MID = 0, 1, 2, 3
NO_OPTIONS = 4
BLOCK = {512: 0, 8: 1, 1428: 2, 65464: 3}
OACK_FIRST = 0x80


def packet(name):
    with open(os.path.join(PACKETS, name), "rb") as f:
        return f.read()


def data(block, payload):
    return struct.pack(">HH", 3, block) + payload


def ack(block):
    return struct.pack(">HH", 4, block)


def selector(state, variant=0, block=512, options=True, oack_first=False):
    return (state | (0 if options else NO_OPTIONS) | variant << 3 | BLOCK[block] << 5 |
            (OACK_FIRST if oack_first else 0))


def seed(sel, *datagrams):
    out = bytes([sel])
    for source, body in datagrams:
        if isinstance(body, tuple):  # (length, head): a filled datagram
            length, head = body
            out += struct.pack(">BHB", source | FILLED, length, len(head)) + head
        else:
            out += struct.pack(">BH", source, len(body)) + body
    return out


def filled_data(block, payload_length):
    return (4 + payload_length, struct.pack(">HH", 3, block))


def oversized_blocks():
    """Blocks larger than the block size in effect, each taken whole at its offset."""
    # A server that ignores the options: 512 in effect, then 32 KiB blocks; the third passes the
    # 64 KiB the download gathers for one write.
    ignored = seed(selector(DOWNLOAD), (TRANSFER, filled_data(1, 32768)),
                   (TRANSFER, filled_data(2, 32256)), (TRANSFER, filled_data(3, 32768)),
                   (TRANSFER, filled_data(4, 100)))
    # A stray DATA 7 answers the request (512 in effect), the OACK granting 1428 is taken for a
    # repeat, and 1428-byte blocks follow; the 46th passes the 64 KiB.
    blocks = [(TRANSFER, filled_data(7, 1428)), (TRANSFER, b"\0\6blksize\0" b"1428\0")]
    blocks += [(TRANSFER, filled_data(n, 1428)) for n in range(1, 48)]
    blocks.append((TRANSFER, data(48, b"")))
    repeat = seed(selector(DOWNLOAD, block=1428), *blocks)
    return {"options-ignored-32k-blocks": ignored, "oack-after-stray-block-larger-blocks": repeat}


def datagrams_beyond_32k():
    """Datagrams longer than 32 KiB of data, each to be written whole."""
    # No OACK (512 in effect), then a DATA 1 as large as IPv4 carries and a short last block.
    largest = seed(selector(DOWNLOAD), (TRANSFER, filled_data(1, 65503)),
                   (TRANSFER, data(2, b"end")))
    # An OACK granting 1024, then a DATA 2 of 40000 bytes between blocks of the size granted.
    granted = seed(selector(DOWNLOAD, block=1428), (TRANSFER, b"\0\6blksize\0" b"1024\0"),
                   (TRANSFER, filled_data(1, 1024)), (TRANSFER, filled_data(2, 40000)),
                   (TRANSFER, data(3, b"end")))
    return {"data-1-of-65503-bytes": largest, "oack-1024-then-data-2-of-40000-bytes": granted}


def main():
    seeds = {}
    for server in ("hpa", "atftpd"):
        full, last = packet(server + "-data-full"), packet(server + "-data-last")
        seeds[server + "-download"] = seed(selector(DOWNLOAD), (TRANSFER, full), (TRANSFER, last))
        # The first block arrives twice and from the request's port: only one counts.
        seeds[server + "-download-repeats"] = seed(
            selector(DOWNLOAD, variant=1), (TRANSFER, full), (REQUEST_PORT, full),
            (TRANSFER, full), (STRANGER, last), (TRANSFER, last))
        seeds[server + "-download-oack"] = seed(
            selector(DOWNLOAD, block=1428), (TRANSFER, packet(server + "-oack-read")),
            (TRANSFER, packet(server + "-data-one-block")))
        seeds[server + "-download-not-found"] = seed(
            selector(DOWNLOAD, variant=1), (TRANSFER, packet(server + "-error-not-found")))
        seeds[server + "-download-mid"] = seed(selector(DOWNLOAD_MID), (TRANSFER, last))
        seeds[server + "-upload"] = seed(
            selector(UPLOAD), (TRANSFER, packet(server + "-ack-0")),
            (TRANSFER, packet(server + "-ack-1")), (TRANSFER, ack(2)))
        seeds[server + "-upload-oack"] = seed(
            selector(UPLOAD, variant=1), (TRANSFER, packet(server + "-oack-write")),
            (TRANSFER, packet(server + "-ack-1")))
        seeds[server + "-upload-mid"] = seed(
            selector(UPLOAD_MID, variant=2), (TRANSFER, packet(server + "-ack-1")), (TRANSFER, ack(2)))
        seeds[server + "-odd-reply"] = seed(
            selector(DOWNLOAD, block=65464), (TRANSFER, packet(server + "-reply-odd-request")))
    # Blocks of 8 bytes after the harness's OACK.
    seeds["download-small-blocks"] = seed(
        selector(DOWNLOAD_MID, block=8, oack_first=True), (TRANSFER, data(1, b"12345678")),
        (TRANSFER, data(2, b"abc")))
    seeds["upload-small-blocks"] = seed(
        selector(UPLOAD_MID, variant=1, block=8, oack_first=True), (TRANSFER, ack(1)))
    # Option names in capitals (RFC 2347 makes them case-insensitive), and a block size that is
    # no number, which is refused with a message of its own.
    seeds["download-oack-capitals"] = seed(
        selector(DOWNLOAD, block=8), (TRANSFER, b"\0\6BLKSIZE\0" b"8\0TSize\0" b"11\0"),
        (TRANSFER, data(1, b"12345678")), (TRANSFER, data(2, b"abc")))
    seeds["upload-oack-blksize-no-number"] = seed(
        selector(UPLOAD, variant=1), (TRANSFER, b"\0\6blksize\0" b"abc\0"))
    seeds["basic-download"] = seed(
        selector(DOWNLOAD, options=False), (TRANSFER, data(1, b"x" * 100)))
    # Blocks as large as the packet buffer takes after set-up, from a few bytes of input.
    seeds["download-large-blocks"] = seed(
        selector(DOWNLOAD, block=65464), (TRANSFER, b"\0\6blksize\0" b"32768\0"),
        (TRANSFER, filled_data(1, 32768)), (TRANSFER, filled_data(2, 32768)),
        (TRANSFER, filled_data(3, 100)))

    regressions = oversized_blocks()
    regressions.update(datagrams_beyond_32k())
    for folder, inputs in ((OUT, seeds), (REGRESSIONS, regressions)):
        os.makedirs(folder, exist_ok=True)
        for name, body in sorted(inputs.items()):
            with open(os.path.join(folder, name), "wb") as f:
                f.write(body)
            print("%-40s %5d bytes" % (name, len(body)))


if __name__ == "__main__":
    main()
