#!/usr/bin/python3
"""Builds the harnesses' seed corpora from the reader's test files:
    python3 tests/fuzz/make_corpus.py OUTDIR
OUTDIR/xlsx: each .xlsx fixture's sheet, shared strings, styles and workbook parts joined by 0x01;
OUTDIR/ods: each .ods fixture's content.xml and styles.xml; OUTDIR/xls: the .xls fixtures;
OUTDIR/text: the delimited-text, web-page and SpreadsheetML fixtures and a templates file;
OUTDIR/html: the web pages; OUTDIR/spreadsheetml: the SpreadsheetML files after their <Workbook>
tag; OUTDIR/encoding: the text files, each after one byte that chooses how the harness cuts it."""
import re
import os
import shutil
import sys
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
DATA = os.path.join(HERE, '..', 'workbook', 'data')


def main(out):
    for kind in ('xlsx', 'ods', 'xls', 'text', 'html', 'spreadsheetml', 'encoding'):
        os.makedirs(os.path.join(out, kind), exist_ok=True)
    for name in sorted(os.listdir(DATA)):
        path = os.path.join(DATA, name)
        ext = name.rsplit('.', 1)[-1].lower()
        if ext == 'xlsx' and name != 'bomb.xlsx':
            try:
                with zipfile.ZipFile(path) as z:
                    names = {n.lower(): n for n in z.namelist()}
                    sheets = sorted(n for n in names if n.startswith('xl/worksheets/') and n.endswith('.xml'))
                    def member(n):
                        return z.read(names[n]) if n in names else b''
                    for i, sheet in enumerate(sheets):
                        seed = b'\x01'.join([member(sheet), member('xl/sharedstrings.xml'), member('xl/styles.xml')])
                        open(os.path.join(out, 'xlsx', '%s-%d' % (name, i)), 'wb').write(seed)
            except zipfile.BadZipFile:
                pass
        elif ext == 'ods':
            with zipfile.ZipFile(path) as z:
                styles = z.read('styles.xml') if 'styles.xml' in z.namelist() else b''
                open(os.path.join(out, 'ods', name), 'wb').write(z.read('content.xml') + b'\x01' + styles)
        elif ext in ('xls', 'xlt') and open(path, 'rb').read(8).startswith(b'\xd0\xcf\x11\xe0'):
            shutil.copy(path, os.path.join(out, 'xls', name))
        elif ext in ('xls', 'xlt', 'csv', 'txt', 'htm', 'html', 'xml', 'ini'):
            # Web pages and SpreadsheetML (often under an .xls name) and delimited text.
            shutil.copy(path, os.path.join(out, 'text', name))
            data = open(path, 'rb').read()
            workbook = re.search(rb'<Workbook[^>]*>', data)
            if workbook:
                open(os.path.join(out, 'spreadsheetml', name), 'wb').write(data[workbook.end():])
            elif re.search(rb'<table', data, re.I):
                open(os.path.join(out, 'html', name), 'wb').write(data)
            else:
                open(os.path.join(out, 'encoding', name), 'wb').write(b'\x03' + data)
    open(os.path.join(out, 'text', 'sample.ini'), 'wb').write(
        '[ШАБЛОНЫ]\r\n1=Кадры\r\n2="Пропуска"\r\n[Кадры]\r\n1=1\r\n2=2\r\n6=12\r\n'.encode('cp1251'))


if __name__ == '__main__':
    main(sys.argv[1])
