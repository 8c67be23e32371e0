#!/usr/bin/python3
"""Writes the reader's test workbooks. Run from this folder; needs python3-xlwt and, for the
.xls copies of the hand-written .xlsx files, LibreOffice (soffice). The outputs are committed,
so the tests need neither."""
import os
import shutil
import struct
import subprocess
import tempfile
import zipfile
from datetime import date

NS = 'xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" ' \
     'xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"'
REL = 'http://schemas.openxmlformats.org/officeDocument/2006/relationships'


def esc(s):
    return s.replace('&', '&amp;').replace('<', '&lt;').replace('>', '&gt;').replace('"', '&quot;')


def write_xlsx(path, sheets, shared, num_fmts, xf_fmts, date1904=False, first_stored_second=False,
               compress=zipfile.ZIP_DEFLATED):
    """sheets: list of (name, sheet xml body inside <worksheet>). With first_stored_second the
    first sheet of the workbook is kept in worksheets/sheet2.xml and the second in sheet1.xml."""
    parts = {}
    parts['[Content_Types].xml'] = (
        '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'
        '<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">'
        '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>'
        '<Default Extension="xml" ContentType="application/xml"/>'
        '<Override PartName="/xl/workbook.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"/>'
        + ''.join('<Override PartName="/xl/worksheets/sheet%d.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml"/>' % (i + 1) for i in range(len(sheets)))
        + '<Override PartName="/xl/styles.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml"/>'
        '<Override PartName="/xl/sharedStrings.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sharedStrings+xml"/>'
        '</Types>')
    parts['_rels/.rels'] = (
        '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'
        '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
        '<Relationship Id="rId1" Type="%s/officeDocument" Target="xl/workbook.xml"/></Relationships>' % REL)
    files = []
    for i, (name, body) in enumerate(sheets):
        n = i + 1
        if first_stored_second and len(sheets) == 2:
            n = 2 - i
        files.append('sheet%d.xml' % n)
        parts['xl/worksheets/sheet%d.xml' % n] = (
            '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n<worksheet %s>%s</worksheet>' % (NS, body))
    parts['xl/workbook.xml'] = (
        '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n<workbook %s>'
        '<workbookPr%s/><sheets>%s</sheets></workbook>' % (
            NS, ' date1904="1"' if date1904 else '',
            ''.join('<sheet name="%s" sheetId="%d" r:id="rIdS%d"/>' % (esc(name), i + 1, i + 1)
                    for i, (name, _) in enumerate(sheets))))
    parts['xl/_rels/workbook.xml.rels'] = (
        '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'
        '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
        + ''.join('<Relationship Id="rIdS%d" Type="%s/worksheet" Target="worksheets/%s"/>' % (i + 1, REL, f)
                  for i, f in enumerate(files))
        + '<Relationship Id="rIdT" Type="%s/styles" Target="styles.xml"/>' % REL
        + '<Relationship Id="rIdU" Type="%s/sharedStrings" Target="/xl/sharedStrings.xml"/>' % REL
        + '</Relationships>')
    parts['xl/styles.xml'] = (
        '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n<styleSheet %s>'
        '<numFmts count="%d">%s</numFmts>'
        '<fonts count="1"><font><sz val="11"/><name val="Calibri"/></font></fonts>'
        '<fills count="3"><fill><patternFill patternType="none"/></fill><fill><patternFill patternType="gray125"/></fill>'
        '<fill><patternFill patternType="solid"><fgColor rgb="FFFFFF00"/></patternFill></fill></fills>'
        '<borders count="1"><border/></borders>'
        '<cellStyleXfs count="1"><xf numFmtId="0" fontId="0" fillId="0" borderId="0"/></cellStyleXfs>'
        '<cellXfs count="%d">%s</cellXfs></styleSheet>' % (
            NS, len(num_fmts), ''.join('<numFmt numFmtId="%d" formatCode="%s"/>' % (k, esc(v)) for k, v in num_fmts),
            len(xf_fmts), ''.join('<xf numFmtId="%d" fontId="0" fillId="%d" borderId="0" xfId="0" applyNumberFormat="1"/>'
                                  % (f, 2 if f < 0 else 0) if f >= 0 else
                                  '<xf numFmtId="0" fontId="0" fillId="2" borderId="0" xfId="0" applyFill="1"/>'
                                  for f in xf_fmts)))
    parts['xl/sharedStrings.xml'] = (
        '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n<sst %s count="%d" uniqueCount="%d">%s</sst>' % (
            NS, len(shared), len(shared), ''.join('<si>%s</si>' % s for s in shared)))
    with zipfile.ZipFile(path, 'w', compress) as z:
        for name in ['[Content_Types].xml', '_rels/.rels', 'xl/workbook.xml', 'xl/_rels/workbook.xml.rels',
                     'xl/styles.xml', 'xl/sharedStrings.xml'] + sorted(k for k in parts if 'worksheets' in k):
            z.writestr(name, parts[name])


def t(s):
    return '<t xml:space="preserve">%s</t>' % esc(s)


# Cell formats shared by the display and staff workbooks: index -> numFmtId (-1: General with a fill).
NUM_FMTS = [(164, '00000'), (165, 'dd.mm.yyyy'), (166, '#,##0.00'), (167, 'hh:mm:ss'), (168, 'dd.mm.yy'), (169, '0.000')]
XF = [0, 164, 14, 165, 166, 20, 167, 9, 10, 22, 17, 168, 49, 169, -1]


def display_fixture(path='display.xlsx', reverse=False):
    shared = [t('Иванов'), '<r>%s</r><r><rPr><b/></rPr>%s</r><rPh sb="0" eb="1">%s</rPh>' % (t('Пет'), t('ров'), t('ペ')),
              t('Tab_x0009_Here'), t('00123'), t('НЕ ТОТ ЛИСТ')]
    cells = [
        '<c r="A1" t="s"><v>0</v></c>',
        '<c r="A2"><v>12345</v></c>',
        '<c r="A3" s="1"><v>42</v></c>',
        '<c r="A4"><v>250.5</v></c>',
        '<c r="A5" s="4"><v>1234.5</v></c>',
        '<c r="A6" s="2"><v>40210</v></c>',
        '<c r="A7" s="3"><v>40210</v></c>',
        '<c r="A8" s="11"><v>40210</v></c>',
        '<c r="A9" s="10"><v>40210</v></c>',
        '<c r="A10" s="9"><v>40210.354166666664</v></c>',
        '<c r="A11" s="5"><v>0.5</v></c>',
        '<c r="A12" s="6"><v>0.25</v></c>',
        '<c r="A13" s="7"><v>0.15</v></c>',
        '<c r="A14" s="8"><v>0.125</v></c>',
        '<c r="A15" t="b"><v>1</v></c>',
        '<c r="A16" t="b"><v>0</v></c>',
        '<c r="A17" t="e"><f>1/0</f><v>#DIV/0!</v></c>',
        '<c r="A18" t="e"><f>NA()</f><v>#N/A</v></c>',
        '<c r="A19"><f>2+3</f><v>5</v></c>',
        '<c r="A20" t="str"><f>"ООО "&amp;"Ромашка"</f><v>ООО Ромашка</v></c>',
        '<c r="A21" t="s"><v>1</v></c>',
        '<c r="A22" t="inlineStr"><is><t>Сидоров</t></is></c>',
        '<c r="A23" t="s"><v>2</v></c>',
        '<c r="A24" s="12"><v>1234567</v></c>',
        '<c r="A25" s="13"><v>3.14159</v></c>',
        '<c r="A26" t="s"><v>3</v></c>',
        '<c r="A27"><v>123456789012</v></c>',
        '<c r="A28" t="b"><f>1=1</f><v>1</v></c>',
        '<c r="A29" s="2"><v>36526</v></c>',
    ]
    rows = ''.join('<row r="%d">%s</row>' % (i + 1, c) for i, c in enumerate(cells))
    rows += '<row r="33"><c r="C33" s="14"/></row>'
    first = '<dimension ref="A1:C33"/><sheetData>%s</sheetData>' % rows
    other = '<sheetData><row r="1"><c r="A1" t="s"><v>4</v></c></row><row r="40"><c r="F40"><v>1</v></c></row></sheetData>'
    sheets = [('Сотрудники', first), ('Прочее', other)]
    write_xlsx(path, sheets[::-1] if reverse else sheets, shared, NUM_FMTS, XF, first_stored_second=not reverse)


def staff_fixture():
    long_position = 'Ведущий инженер отдела эксплуатации систем контроля доступа.'  # 60 characters
    assert len(long_position) == 60
    shared = [t(s) for s in ['Фамилия', 'Имя', 'Табельный', 'Должность', 'Ключ', 'Срок', 'Иванов', 'Иван',
                             'Инженер', '123,45678', 'Петров', 'Пётр', long_position, '1,2,3', 'Сидоров',
                             '012-34567', 'Склад, Общий']]
    def s(ref, i, style=0):
        return '<c r="%s" t="s"%s><v>%d</v></c>' % (ref, ' s="%d"' % style if style else '', i)
    def n(ref, v, style=0):
        return '<c r="%s"%s><v>%s</v></c>' % (ref, ' s="%d"' % style if style else '', v)
    rows = [
        (1, [s('A1', 0), s('B1', 1), s('C1', 2), s('E1', 3), s('L1', 4), s('M1', 5)]),
        (2, [s('A2', 6), s('B2', 7), n('C2', 17, 1), s('E2', 8), s('L2', 9), n('M2', 40210, 2), s('O2', 16)]),
        (3, [s('A3', 10), s('B3', 11), n('C3', 5, 1), s('E3', 12), s('L3', 13), n('M3', 40575, 3)]),
        (5, [s('A5', 14), n('C5', 123, 1), s('L5', 15)]),
        (9, ['<c r="A9" s="14"/>', '<c r="M9" s="14"/>']),
    ]
    body = '<dimension ref="A1:O9"/><sheetData>%s</sheetData>' % ''.join(
        '<row r="%d">%s</row>' % (r, ''.join(c)) for r, c in rows)
    write_xlsx('staff.xlsx', [('Лист1', body)], shared, NUM_FMTS, XF)


def tall_fixture():
    # Rows past 65535 (the old 16-bit limit) and a row formatted as a whole below the last cell.
    body = ('<sheetData><row r="1"><c r="A1" t="inlineStr"><is><t>Фамилия</t></is></c></row>'
            '<row r="70000"><c r="A70000" t="inlineStr"><is><t>Иванов</t></is></c><c r="B70000"><v>7</v></c></row>'
            '<row r="70001"><c r="A70001" t="inlineStr"><is><t>Петров</t></is></c></row>'
            '<row r="70003" s="14" customFormat="1"/></sheetData>')
    write_xlsx('tall.xlsx', [('Лист1', body)], [], NUM_FMTS, XF)


def long_fixture():
    # Parts far larger than one read of the inflating stream (the sheet and shared strings
    # inflate to well over 64 KB each).
    shared = [t('Сотрудник %05d' % i) for i in range(3000)]
    rows = ''.join('<row r="%d"><c r="A%d" t="s"><v>%d</v></c><c r="B%d" s="1"><v>%d</v></c></row>'
                   % (r, r, r - 1, r, r) for r in range(1, 3001))
    write_xlsx('long.xlsx', [('Лист1', '<sheetData>%s</sheetData>' % rows)], shared, NUM_FMTS, XF)


def syntax_fixture():
    # XML that is valid but unlike what Excel writes: prefixed names, single quotes, a '>' inside
    # an attribute value, comments, CDATA, entity and character references, omitted references.
    ns = 'xmlns:x="http://schemas.openxmlformats.org/spreadsheetml/2006/main"'
    body = ('<!-- комментарий <c r="Z9"><v>1</v></c> --><x:sheetData>'
            "<x:row r='1' x:note='a>b'><x:c r='A1' t='inlineStr'><x:is><x:t><![CDATA[<Иванов & сын>]]></x:t></x:is></x:c>"
            '<x:c t="inlineStr"><x:is><x:t>A&amp;B &lt;&#1046;&#x416;&gt; &quot;&apos;</x:t></x:is></x:c></x:row>'
            '<x:row><x:c r="C2" s="1"><x:v> 7 </x:v></x:c><?pi data?></x:row>'
            '</x:sheetData>')
    parts_body = body
    write_xlsx('syntax.xlsx', [('Лист1', parts_body)], [], NUM_FMTS, XF)
    # Give the worksheet element the prefixed namespace the cells use.
    with zipfile.ZipFile('syntax.xlsx') as z:
        items = {n: z.read(n) for n in z.namelist()}
    sheet = items['xl/worksheets/sheet1.xml'].decode()
    sheet = sheet.replace('<worksheet ', '<x:worksheet %s ' % ns).replace('</worksheet>', '</x:worksheet>')
    items['xl/worksheets/sheet1.xml'] = sheet.encode()
    with zipfile.ZipFile('syntax.xlsx', 'w', zipfile.ZIP_DEFLATED) as z:
        for n, data in items.items():
            z.writestr(n, data)


def date1904_fixture():
    body = ('<sheetData><row r="1"><c r="A1" s="2"><v>38748</v></c>'
            '<c r="B1" s="2" t="d"><v>2010-02-01T00:00:00</v></c></row></sheetData>')
    write_xlsx('date1904.xlsx', [('Лист1', body)], [], NUM_FMTS, XF, date1904=True)


def xlwt_fixture():
    import xlwt
    wb = xlwt.Workbook(encoding='utf-8')
    ws = wb.add_sheet('Лист1')
    ws.write(0, 0, 'Иванов')
    ws.write(1, 0, 42, xlwt.easyxf(num_format_str='00000'))
    ws.write(2, 0, 250.5)
    ws.write(3, 0, date(2010, 2, 1), xlwt.easyxf(num_format_str='dd.mm.yyyy'))
    ws.write(4, 0, True)
    ws.write(5, 0, 0.15, xlwt.easyxf(num_format_str='0%'))
    ws.write(6, 0, 1234.5, xlwt.easyxf(num_format_str='#,##0.00'))
    ws.write(6, 2, 'Tab\there')
    ws.write(9, 1, None, xlwt.easyxf('pattern: pattern solid, fore_colour yellow'))
    wb.save('xlwt.xls')


# ---- compound files, for the containers a workbook must not be ----

def cfb(streams, chain_patch=None):
    """A version-3 compound file: header, one FAT sector, one directory sector, stream data.
    Streams are padded to 4096 bytes so none lives in the mini stream."""
    ss = 512
    data_sectors = []
    entries = []
    next_sector = 2
    fat = [0xFFFFFFFD, 0xFFFFFFFE]
    for name, content in streams:
        padded = content + b'\0' * (max(4096, -(-len(content) // ss) * ss) - len(content))
        n = len(padded) // ss
        start = next_sector
        for k in range(n):
            fat.append(start + k + 1 if k < n - 1 else 0xFFFFFFFE)
        data_sectors.append(padded)
        entries.append((name, 2, start, max(len(content), 4096)))
        next_sector += n
    if chain_patch:
        chain_patch(fat)
    fat += [0xFFFFFFFF] * (128 - len(fat))
    def entry(name, typ, start, size, child=0xFFFFFFFF, right=0xFFFFFFFF):
        raw = name.encode('utf-16-le')
        return (raw + b'\0' * (64 - len(raw)) + struct.pack('<HBB', len(raw) + 2, typ, 1)
                + struct.pack('<III', 0xFFFFFFFF, right, child) + b'\0' * 16 + b'\0' * 4 + b'\0' * 16
                + struct.pack('<IQ', start, size))
    directory = entry('Root Entry', 5, 0xFFFFFFFE, 0, child=1)
    for i, (name, typ, start, size) in enumerate(entries):
        directory += entry(name, typ, start, size, right=i + 2 if i + 1 < len(entries) else 0xFFFFFFFF)
    directory += b'\0' * (ss - len(directory))
    header = (bytes([0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1]) + b'\0' * 16
              + struct.pack('<HHHHH', 0x3E, 3, 0xFFFE, 9, 6) + b'\0' * 6
              + struct.pack('<IIIIIIIII', 0, 1, 1, 0, 4096, 0xFFFFFFFE, 0, 0xFFFFFFFE, 0)
              + struct.pack('<I', 0) + struct.pack('<I', 0xFFFFFFFF) * 108)
    assert len(header) == 512
    return header + struct.pack('<128I', *fat) + directory + b''.join(data_sectors)


def rec(typ, body):
    return struct.pack('<HH', typ, len(body)) + body


def biff8_globals(extra=b''):
    return rec(0x0809, struct.pack('<HHHHII', 0x0600, 0x0005, 0, 0, 0, 0)) + extra


def hostile_fixtures():
    with open('encrypted.xlsx', 'wb') as f:  # an OOXML package encrypted with a password
        f.write(cfb([('EncryptionInfo', b'\x04\x00\x04\x00\x40\x00\x00\x00'), ('EncryptedPackage', b'\0' * 64)]))
    with open('filepass.xls', 'wb') as f:  # a BIFF8 workbook with a password to open
        f.write(cfb([('Workbook', biff8_globals(rec(0x002F, b'\x01\x00' + b'\0' * 52)) + rec(0x000A, b''))]))
    with open('biff5.xls', 'wb') as f:  # Excel 5.0/95 keeps its workbook in a "Book" stream
        f.write(cfb([('Book', rec(0x0809, struct.pack('<HHHH', 0x0500, 0x0005, 0, 0)) + rec(0x000A, b''))]))
    with open('biff4.xls', 'wb') as f:  # an Excel 4.0 worksheet: a bare BIFF4 stream
        f.write(rec(0x0409, struct.pack('<HHH', 0, 0x0010, 0)) + rec(0x000A, b''))
    with open('biff4.xlw', 'wb') as f:  # an Excel 4.0 workbook: BIFF4 with the workbook type
        f.write(rec(0x0409, struct.pack('<HHH', 0, 0x0100, 0)) + rec(0x000A, b''))
    with zipfile.ZipFile('binary.xlsb', 'w', zipfile.ZIP_DEFLATED) as z:  # the binary workbook package
        z.writestr('_rels/.rels', '<?xml version="1.0" encoding="UTF-8"?>\n'
                   '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
                   '<Relationship Id="rId1" Type="%s/officeDocument" Target="xl/workbook.bin"/></Relationships>' % REL)
        z.writestr('xl/workbook.bin', b'\x83\x01\x00')
    def cycle(fat):
        fat[3] = 2  # the workbook stream's second sector leads back to its first
    with open('cyclic.xls', 'wb') as f:
        f.write(cfb([('Workbook', biff8_globals() + rec(0x000A, b''))], cycle))
    def out_of_range(fat):
        fat[2] = 4000
    with open('outofrange.xls', 'wb') as f:
        f.write(cfb([('Workbook', biff8_globals() + rec(0x000A, b''))], out_of_range))
    with open('notexcel.xls', 'wb') as f:  # a compound file of another program
        f.write(cfb([('WordDocument', b'\0' * 100)]))
    # A sheet that inflates a thousandfold: valid XML padded with 40 MB of blanks.
    body = '<sheetData>' + ' ' * (40 * 1024 * 1024) + '</sheetData>'
    write_xlsx('bomb.xlsx', [('Лист1', body)], [], NUM_FMTS, XF)


def convert_to_xls(name):
    soffice = shutil.which('soffice')
    if not soffice:
        print('soffice not found: %s.xls not rewritten' % name)
        return
    with tempfile.TemporaryDirectory() as out:
        subprocess.run([soffice, '--headless', '-env:UserInstallation=file://' + out + '/profile',
                        '--convert-to', 'xls:MS Excel 97', '--outdir', out, name + '.xlsx'],
                       check=True, stdout=subprocess.DEVNULL)
        shutil.copy(os.path.join(out, name + '.xls'), name + '.xls')


def restore_builtin_formats(path):
    """LibreOffice stores the built-in date formats as custom ones in its own (en-US) form;
    point those cell formats back at the built-in ids 14, 17 and 22, as Excel writes them."""
    builtin = {'m/d/yyyy': 14, 'mmm\\-yy': 17, 'm/d/yyyy\\ h:mm': 22}
    data = bytearray(open(path, 'rb').read())
    p = data.find(b'\x09\x08\x10\x00\x00\x06\x05\x00')  # BOF of the workbook globals
    assert p >= 0
    remap = {}
    while p < len(data) - 4:
        typ, length = struct.unpack_from('<HH', data, p)
        body = p + 4
        if typ == 0x041E:
            ifmt, cch, flags = struct.unpack_from('<HHB', data, body)
            raw = bytes(data[body + 5:body + 5 + cch * (2 if flags & 1 else 1)])
            text = raw.decode('utf-16-le' if flags & 1 else 'latin-1')
            if text in builtin:
                remap[ifmt] = builtin[text]
        elif typ == 0x00E0:
            ifmt = struct.unpack_from('<H', data, body + 2)[0]
            if ifmt in remap:
                struct.pack_into('<H', data, body + 2, remap[ifmt])
        elif typ == 0x000A:
            break
        p = body + length
    assert len(remap) >= 1, remap
    open(path, 'wb').write(bytes(data))


def swap_boundsheets(path):
    """Makes the workbook's first sheet the second one stored: the two BOUNDSHEET records are
    swapped in place (their offsets are absolute, so nothing else moves)."""
    data = bytearray(open(path, 'rb').read())
    found = []
    i = 0
    while True:
        i = data.find(b'\x85\x00', i)
        if i < 0:
            break
        length = struct.unpack_from('<H', data, i + 2)[0]
        if 8 <= length < 200 and data[i + 4 + length:i + 4 + length + 2] in (b'\x85\x00',) and not found:
            length2 = struct.unpack_from('<H', data, i + 4 + length + 2)[0]
            found = [(i, length), (i + 4 + length, length2)]
            break
        i += 1
    assert found, 'two adjacent BOUNDSHEET records expected'
    (a, la), (b, lb) = found
    first, second = bytes(data[a:a + 4 + la]), bytes(data[b:b + 4 + lb])
    data[a:b + 4 + lb] = second + first
    open(path, 'wb').write(bytes(data))


if __name__ == '__main__':
    display_fixture()
    staff_fixture()
    tall_fixture()
    long_fixture()
    syntax_fixture()
    date1904_fixture()
    xlwt_fixture()
    hostile_fixtures()
    convert_to_xls('staff')
    restore_builtin_formats('staff.xls')
    # LibreOffice stores sheets in tab order: the copy is made with "Прочее" first, then the
    # sheet records are swapped so that "Сотрудники" is first in tab order, second in storage.
    display_fixture('display-reversed.xlsx', reverse=True)
    convert_to_xls('display-reversed')
    os.replace('display-reversed.xls', 'display.xls')
    os.remove('display-reversed.xlsx')
    swap_boundsheets('display.xls')
    restore_builtin_formats('display.xls')
