#!/usr/bin/env python3
"""Writes the small hand-made workbooks of the interface tests (minimal SpreadsheetML packages:
one sheet, inline-string header, numeric cells).

    python3 tests/data/make_xlsx.py tests/data
"""
import math
import sys
import zipfile

CONTENT_TYPES = """<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">
<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>
<Default Extension="xml" ContentType="application/xml"/>
<Override PartName="/xl/workbook.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"/>
<Override PartName="/xl/worksheets/sheet1.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml"/>
</Types>"""
RELS = """<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">
<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="xl/workbook.xml"/>
</Relationships>"""
WORKBOOK = """<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships">
<sheets><sheet name="dados" sheetId="1" r:id="rId1"/></sheets>
</workbook>"""
WORKBOOK_RELS = """<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">
<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" Target="worksheets/sheet1.xml"/>
</Relationships>"""


def col(i):
    return chr(ord("A") + i)


def sheet(header, rows):
    out = ['<?xml version="1.0" encoding="UTF-8" standalone="yes"?>',
           '<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheetData>']
    out.append('<row r="1">' + "".join(
        f'<c r="{col(i)}1" t="inlineStr"><is><t>{h}</t></is></c>' for i, h in enumerate(header)) + "</row>")
    for r, values in enumerate(rows, start=2):
        out.append(f'<row r="{r}">' + "".join(
            f'<c r="{col(i)}{r}"><v>{v!r}</v></c>' for i, v in enumerate(values)) + "</row>")
    out.append("</sheetData></worksheet>")
    return "\n".join(out)


def write(path, header, rows):
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr("[Content_Types].xml", CONTENT_TYPES)
        z.writestr("_rels/.rels", RELS)
        z.writestr("xl/workbook.xml", WORKBOOK)
        z.writestr("xl/_rels/workbook.xml.rels", WORKBOOK_RELS)
        z.writestr("xl/worksheets/sheet1.xml", sheet(header, rows))


def main(folder):
    write(f"{folder}/one_column.xlsx", ["valor"], [[v] for v in (4.0, 8.0, 15.0, 16.0, 23.0, 42.0)])
    # A Lorentzian band over a sloped background, 300 rows.
    rows = []
    for i in range(300):
        x = 400.0 + i
        y = 50.0 + 0.05 * i + 900.0 / (1.0 + ((x - 520.0) / 12.0) ** 2)
        rows.append([x, round(y, 6)])
    write(f"{folder}/band.xlsx", ["Deslocamento Raman (cm-1)", "Intensidade"], rows)


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else ".")
