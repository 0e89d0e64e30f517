"""Reads one JSON document on standard input and prints every leaf value as
PATH=VALUE, one a line: object keys and list indexes joined by dots, strings
as they stand, every other value in JSON form (numbers, true, false, null).
A document that is not JSON ends it with an error and exit status 1."""
import json
import sys


def leaves(path, value):
    if isinstance(value, dict):
        for key, item in value.items():
            yield from leaves(path + [key], item)
    elif isinstance(value, list):
        for index, item in enumerate(value):
            yield from leaves(path + [str(index)], item)
    else:
        text = value if isinstance(value, str) else json.dumps(value)
        yield ".".join(path) + "=" + text


document = json.load(sys.stdin)
for line in leaves([], document):
    print(line)
