"""Asks a DNS server one question with dnspython and prints the answer in
the layout dig uses, for the end-to-end tests to read.

usage: dnspython_query.py SERVER PORT NAME TYPE
"""
import sys

import dns.flags
import dns.message
import dns.query
import dns.rcode


def main():
    server, port, name, rdtype = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4]
    query = dns.message.make_query(name, rdtype)
    query.flags &= ~dns.flags.RD
    try:
        answer = dns.query.udp(query, server, port=port, timeout=3)
    except Exception as error:  # the test reads the complaint
        print(f"ERROR: {type(error).__name__}: {error}")
        return 1
    print(f";; ->>HEADER<<- status: {dns.rcode.to_text(answer.rcode())}")
    print(f";; flags: {dns.flags.to_text(answer.flags).lower()};")
    for title, section in (("ANSWER", answer.answer), ("AUTHORITY", answer.authority),
                           ("ADDITIONAL", answer.additional)):
        print(f";; {title} SECTION:")
        for rrset in section:
            for line in rrset.to_text().splitlines():
                print(line)
        print()
    return 0


sys.exit(main())
