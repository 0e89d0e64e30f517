#!/usr/bin/env python3
"""Writes the fuzzers' seed corpus from the test vectors of the suite."""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))


def name(dotted):
    wire = b""
    for label in dotted.split(".") if dotted else []:
        wire += bytes([len(label)]) + label.encode()
    return wire + b"\0"


def query(qname, qtype, qclass=1, qid=0x1234, flags=0x0100, extra=b"", arcount=0):
    header = struct.pack(">HHHHHH", qid, flags, 1, 0, 0, arcount)
    return header + name(qname) + struct.pack(">HH", qtype, qclass) + extra


OPT = b"\0\0\x29\x10\0\0\0\0\0\0\0"
OPT_DO = b"\0\0\x29\x10\0\0\0\x80\0\0\0"
OPT_VERSION_1 = b"\0\0\x29\x10\0\0\x01\0\0\0"
OPT_COOKIE = b"\0\0\x29\x10\0\0\0\0\0\0\x0c\0\x0a\0\x08\x01\x02\x03\x04\x05\x06\x07\x08"
# Client and server cookie (version 1, a timestamp, a hash), then NSID.
OPT_COOKIES = (b"\0\0\x29\x10\0\0\0\0\0\0\x20\0\x0a\0\x18\x01\x02\x03\x04\x05\x06\x07\x08"
               + b"\x01\0\0\0\x5c\xf7\x9f\x11" + b"\x1f\x81\x30\xc3\xee\xe2\x94\x80" + b"\0\x03\0\0")
OPT_COOKIE_9 = b"\0\0\x29\x10\0\0\0\0\0\0\x0d\0\x0a\0\x09\x01\x02\x03\x04\x05\x06\x07\x08\x09"
TSIG = (name("key") + b"\0\xfa\0\xff\0\0\0\0\0\x3d" + name("hmac-sha256")
        + b"\0\0\x5f\0\0\x01\x01\x2c\0\x20" + b"\x11" * 32 + b"\x12\x34\0\0\0\0")
ANSWER_SEEDS = {
    "a": query("example.com", 1),
    "ns": query("example.com", 2),
    "mx-host": query("host.example.com", 15),
    "soa": query("example.com", 6),
    "ptr": query("1.2.0.192.in-addr.arpa", 12),
    "ptr-10": query("10.2.0.192.in-addr.arpa", 12),
    "ptr-upper": query("1.2.0.192.IN-ADDR.ARPA", 1),
    "aaaa": query("example.com", 28),
    "txt": query("example.com", 16),
    "any": query("example.com", 255),
    "any-below-apex": query("www.example.com", 255),
    "any-reverse": query("1.2.0.192.in-addr.arpa", 255),
    "name-past-a-label-end": query("www.example.community", 1),
    "type-257": query("example.com", 257),
    "out-of-zone-edns": query("example.org", 1, extra=OPT, arcount=1),
    "bare-header": struct.pack(">HHHHHH", 0x1234, 0x0100, 1, 0, 0, 0),
    "four-labels": query("a.b.example.com", 1),
    "ip6": query("1.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.ip6.arpa", 12),
    "root": query("", 1),
    "in-zone-edns": query("www.example.com", 28, extra=OPT, arcount=1),
    "ptr-mixed-case": query("1.2.0.192.In-AdDr.aRpA", 12),
    "ptr-class-ch": query("1.2.0.192.in-addr.arpa", 12, qclass=3),
    "ns-below-apex": query("host.example.com", 2),
    "ixfr": query("example.com", 251),
    "notify": query("example.com", 6, flags=0x2400),
    "caa-class-ch": query("www.example.com", 257, qclass=3),
    "cut-name": struct.pack(">HHHHHH", 0x1234, 0x0100, 1, 0, 0, 0) + b"\x07examp",
    "edns-do": query("example.com", 1, extra=OPT_DO, arcount=1),
    "edns-version-1": query("example.com", 1, extra=OPT_VERSION_1, arcount=1),
    "edns-cookie": query("example.com", 15, extra=OPT_COOKIE, arcount=1),
    "edns-cookies-and-nsid": query("example.com", 1, extra=OPT_COOKIES, arcount=1),
    "edns-cookie-9-bytes": query("example.com", 1, extra=OPT_COOKIE_9, arcount=1),
    "two-opts": query("example.com", 1, extra=OPT + OPT, arcount=2),
    "tsig": query("example.com", 6, extra=TSIG, arcount=1),
    "edns-then-tsig": query("example.com", 6, extra=OPT + TSIG, arcount=2),
    "tsig-then-edns": query("example.com", 1, extra=TSIG + OPT, arcount=2),
    "tsig-in-answer": struct.pack(">HHHHHH", 0x1234, 0x0100, 1, 1, 0, 1)
    + name("example.com") + b"\0\x01\0\x01" + TSIG + OPT,
    "tsig-in-authority": struct.pack(">HHHHHH", 0x1234, 0x0100, 1, 0, 1, 0)
    + name("example.com") + b"\0\x01\0\x01" + TSIG,
    "qdcount-2": struct.pack(">HHHHHH", 0x1234, 0x0100, 2, 0, 0, 0)
    + name("example.com") + b"\0\x01\0\x01" + name("example.com") + b"\0\x01\0\x01",
    "below-domain-dkim": query("s1._domainkey.mail.example.com", 16),
    "reverse-soa": query("1.2.0.192.in-addr.arpa", 6),
    "reverse-ns": query("1.2.0.192.in-addr.arpa", 2),
    "below-reverse": query("x.1.2.0.192.in-addr.arpa", 12),
    "long-first-label": struct.pack(">HHHHHH", 0x1234, 0x0100, 1, 0, 0, 0)
    + bytes([0xFF]) + b"q" * 255 + b"\0\0\x01\0\x01",
}

SETTINGS_SEEDS = {
    "complete": b"127.0.0.1\n5353\nexample.com\n192.0.2.1\n",
    "empty": b"",
    "three-lines": b"127.0.0.1\n53\nexample.com\n",
    "empty-port": b"127.0.0.1\n\nexample.com\n192.0.2.1\n",
    "long-first": b"12345678901234567890\nexample.com\n192.0.2.1\n",
    "long-domain": b"127.0.0.1\n53\n" + b"d" * 300 + b"\n192.0.2.1\n",
    "crlf": b"127.0.0.1\r\n53\r\nexample.com\r\n192.0.2.1\r\n",
    "nul": b"10.0\0.1\n53\nex\0ample\n1.2.3.4\n",
}


def write(kind, seeds):
    directory = os.path.join(HERE, "corpus", kind)
    os.makedirs(directory, exist_ok=True)
    for label, data in seeds.items():
        with open(os.path.join(directory, label), "wb") as out:
            out.write(data)


write("answer", ANSWER_SEEDS)
write("settings", SETTINGS_SEEDS)
