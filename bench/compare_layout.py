"""What the comparison scripts share: the fields of the template table and
the way one invoice of the text export fills them.

An invoice is 74 text fields; the table has 73 fields. The customer block
(text fields 1-7) comes first, then a blank one-byte FLAG, then text fields
8-55; text field 56 (quantity of item 9) is left out; text fields 57-72
follow (NOTE1, from text field 69, is only 10 wide); text fields 73 and 74
are left out, and the last field, RESERVED, stays blank. Every value is cut
to its field's width.
"""

import csv
import struct


def template_fields(path):
    """(name, width) of every field descriptor of a dBASE table."""
    with open(path, "rb") as f:
        data = f.read()
    header_len = struct.unpack_from("<H", data, 8)[0]
    return [(data[o:o + 11].split(b"\0")[0].decode("ascii"), data[o + 16])
            for o in range(32, header_len - 1, 32)]


def invoices(path, widths):
    """The invoices of a text export, each as a list of 73 values cut to width.

    The csv module reads the generated exports correctly: one record per CR
    LF line, values with commas or leading blanks in double quotes, no quote
    inside a value.
    """
    assert len(widths) == 73
    with open(path, newline="", encoding="latin-1") as f:
        for r in csv.reader(f):
            if len(r) != 74:
                raise ValueError(f"an invoice of {len(r)} fields")
            values = r[:7] + [""] + r[7:55] + r[56:72] + [""]
            yield [v[:w] for v, w in zip(values, widths)]
