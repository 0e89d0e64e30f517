"""Asks a DNS server one question with dnspython, reads the answer with
dns.message.from_wire in its strict default (no trailing bytes, every count
matching its section) and prints it in the layout dig uses, for the
end-to-end tests to read.

usage: dnspython_query.py SERVER PORT NAME TYPE [--edns] [--opcode N]
"""
import socket
import sys

import dns.flags
import dns.message
import dns.opcode
import dns.rcode


def ask(server, port, wire):
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as sock:
        sock.settimeout(3)
        sock.sendto(wire, (server, port))
        return sock.recvfrom(65535)[0]


def main():
    server, port, name, rdtype = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4]
    options = sys.argv[5:]
    opcode = int(options[options.index("--opcode") + 1]) if "--opcode" in options else 0
    query = dns.message.make_query(name, rdtype, use_edns=0 if "--edns" in options else False)
    query.flags &= ~dns.flags.RD
    query.set_opcode(opcode)
    try:
        answer = dns.message.from_wire(ask(server, port, query.to_wire()))
    except Exception as error:  # the test reads the complaint
        print(f"ERROR: {type(error).__name__}: {error}")
        return 1
    if not query.is_response(answer):
        print("ERROR: the answer is no response to the query")
        return 1
    print(f";; ->>HEADER<<- opcode: {dns.opcode.to_text(answer.opcode())}, "
          f"status: {dns.rcode.to_text(answer.rcode())}")
    print(f";; flags: {dns.flags.to_text(answer.flags).lower()};")
    if answer.edns >= 0:
        print(f";; EDNS: version {answer.edns}")
    for title, section in (("ANSWER", answer.answer), ("AUTHORITY", answer.authority),
                           ("ADDITIONAL", answer.additional)):
        print(f";; {title} SECTION:")
        for rrset in section:
            for line in rrset.to_text().splitlines():
                print(line)
        print()
    return 0


sys.exit(main())
