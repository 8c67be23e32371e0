#!/usr/bin/python3
"""Builds the harnesses' seed corpora from the reader's test files:
    python3 tests/fuzz/make_corpus.py OUTDIR
OUTDIR/xlsx: each .xlsx fixture's sheet, shared strings, styles and workbook parts joined by 0x01;
OUTDIR/ods: each .ods fixture's content.xml; OUTDIR/xls: the .xls fixtures;
OUTDIR/text: the delimited-text, web-page and SpreadsheetML fixtures and a templates file."""
import os
import shutil
import sys
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
DATA = os.path.join(HERE, '..', 'workbook', 'data')


def main(out):
    for kind in ('xlsx', 'ods', 'xls', 'text'):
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
                open(os.path.join(out, 'ods', name), 'wb').write(z.read('content.xml'))
        elif ext in ('xls', 'xlt') and open(path, 'rb').read(8).startswith(b'\xd0\xcf\x11\xe0'):
            shutil.copy(path, os.path.join(out, 'xls', name))
        elif ext in ('xls', 'xlt'):
            # Web pages and SpreadsheetML under an .xls name: text formats.
            shutil.copy(path, os.path.join(out, 'text', name))
        elif ext in ('csv', 'txt', 'htm', 'html', 'xml', 'ini'):
            shutil.copy(path, os.path.join(out, 'text', name))
    open(os.path.join(out, 'text', 'sample.ini'), 'wb').write(
        '[ШАБЛОНЫ]\r\n1=Кадры\r\n2="Пропуска"\r\n[Кадры]\r\n1=1\r\n2=2\r\n6=12\r\n'.encode('cp1251'))


if __name__ == '__main__':
    main(sys.argv[1])
