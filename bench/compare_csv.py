"""Writes an invoice export as a CSV file with a header line and a .csvt
file beside it that gives each column its type and width, for ogr2ogr.

Usage: compare_csv.py TEMPLATE EXPORT CSV
"""

import csv
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from compare_layout import invoices, template_fields  # noqa: E402

template, export, out = sys.argv[1], sys.argv[2], sys.argv[3]
fields = template_fields(template)
widths = [w for _, w in fields]
with open(out, "w", newline="", encoding="latin-1") as f:
    w = csv.writer(f, lineterminator="\r\n")
    w.writerow([name for name, _ in fields])
    w.writerows(invoices(export, widths))
with open(os.path.splitext(out)[0] + ".csvt", "w") as f:
    f.write(",".join(f'"String({width})"' for width in widths) + "\n")
