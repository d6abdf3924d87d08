"""Converts an invoice export with Python's dbf module (python3-dbf):
opens a copy of the template table and appends every invoice.

Usage: compare_dbf.py TABLE EXPORT        (TABLE is a copy of the template)
"""

import os
import sys

import dbf

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from compare_layout import invoices, template_fields  # noqa: E402

table_path, export = sys.argv[1], sys.argv[2]
widths = [w for _, w in template_fields(table_path)]
table = dbf.Table(table_path, codepage="cp1252")
table.open(dbf.READ_WRITE)
for values in invoices(export, widths):
    table.append(tuple(values))
table.close()
