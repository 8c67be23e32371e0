#!/usr/bin/python3
"""Writes the test files of the formats beside .xlsx and .xls (OpenDocument, delimited text,
SpreadsheetML 2003, web pages), the formula-result cases and the hostile sheets. Run from this
folder; needs python3-openpyxl and python3-xlwt (Debian) and, for lo.ods, LibreOffice. The
outputs are committed, so the tests need none of them."""
import os
import shutil
import subprocess
import tempfile
import zipfile

from make_fixtures import write_xlsx, t, NUM_FMTS, XF

ODS_NS = ('xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" '
          'xmlns:number="urn:oasis:names:tc:opendocument:xmlns:datastyle:1.0" '
          'xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0" '
          'xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0" '
          'xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0" '
          'xmlns:dc="http://purl.org/dc/elements/1.1/" '
          'xmlns:draw="urn:oasis:names:tc:opendocument:xmlns:drawing:1.0"')


def write_ods(path, tables, mimetype='application/vnd.oasis.opendocument.spreadsheet', manifest_extra='', styles=''):
    content = ('<?xml version="1.0" encoding="UTF-8"?>\n<office:document-content %s office:version="1.2">'
               '<office:automatic-styles>'
               '<style:style style:name="ta1" style:family="table"><style:table-properties table:display="true"/></style:style>'
               '<style:style style:name="ta2" style:family="table"><style:table-properties table:display="false"/></style:style>'
               '%s</office:automatic-styles><office:body><office:spreadsheet>%s</office:spreadsheet></office:body>'
               '</office:document-content>' % (ODS_NS, styles, ''.join(tables)))
    manifest = ('<?xml version="1.0" encoding="UTF-8"?>\n<manifest:manifest '
                'xmlns:manifest="urn:oasis:names:tc:opendocument:xmlns:manifest:1.0">'
                '<manifest:file-entry manifest:full-path="/" manifest:media-type="%s"/>'
                '<manifest:file-entry manifest:full-path="content.xml" manifest:media-type="text/xml">%s</manifest:file-entry>'
                '</manifest:manifest>' % (mimetype, manifest_extra))
    with zipfile.ZipFile(path, 'w', zipfile.ZIP_DEFLATED) as z:
        z.writestr(zipfile.ZipInfo('mimetype'), mimetype)
        z.writestr('META-INF/manifest.xml', manifest)
        z.writestr('content.xml', content)


def p(text):
    return '<text:p>%s</text:p>' % text


def ods_fixtures():
    # As LibreOffice writes it: shown text in text:p, repeats, covered cells, comments, and a
    # million empty rows at the end.
    rows = [
        '<table:table-row><table:table-cell office:value-type="string"><text:p>Фамилия</text:p></table:table-cell>'
        '<table:table-cell table:number-columns-repeated="2"/>'
        '<table:table-cell office:value-type="string">' + p('Ключ') + '</table:table-cell></table:table-row>',
        # Row 2: a number shown with leading zeros, a date as shown, a boolean, a merged cell.
        '<table:table-row><table:table-cell office:value-type="string">'
        '<office:annotation><dc:creator>HR</dc:creator><text:p>не показывать</text:p></office:annotation>'
        + p('Иванов') + '</table:table-cell>'
        '<table:table-cell table:style-name="ce1" office:value-type="float" office:value="17">' + p('00017') + '</table:table-cell>'
        '<table:table-cell office:value-type="date" office:date-value="2010-02-01">' + p('01.02.2010') + '</table:table-cell>'
        '<table:table-cell table:number-columns-spanned="2" office:value-type="string">' + p('123-45678') + '</table:table-cell>'
        '<table:covered-table-cell office:value-type="string">' + p('скрыто') + '</table:covered-table-cell>'
        '<table:table-cell office:value-type="boolean" office:boolean-value="true">' + p('ИСТИНА') + '</table:table-cell>'
        '</table:table-row>',
        # Row 3, repeated three times: rows 3 to 5 hold the same cells.
        '<table:table-row table:number-rows-repeated="3"><table:table-cell office:value-type="string">'
        + p('Петров') + '</table:table-cell><table:table-cell table:number-columns-repeated="2" '
        'office:value-type="float" office:value="5">' + p('5') + '</table:table-cell></table:table-row>',
        # Rows 6-7 empty (but styled), row 8 with spaces, a line break and two paragraphs.
        '<table:table-row table:number-rows-repeated="2"><table:table-cell table:number-columns-repeated="1024"/></table:table-row>',
        '<table:table-row><table:table-cell office:value-type="string"><text:p>Сидоров<text:s text:c="2"/>'
        '<text:span>Сидор</text:span></text:p><text:p>вторая<text:line-break/>строка</text:p></table:table-cell>'
        '<table:table-cell table:formula="of:=[.A1]&amp;&quot;x&quot;" office:value-type="string" '
        'office:string-value="Фамилияx">' + p('Фамилияx') + '</table:table-cell></table:table-row>',
        '<table:table-row table:number-rows-repeated="1048567"><table:table-cell table:number-columns-repeated="1024"/></table:table-row>',
    ]
    first = ('<table:table table:name="Сотрудники" table:style-name="ta1"><table:table-column table:number-columns-repeated="7"/>'
             '<table:table-header-rows>%s</table:table-header-rows>%s</table:table>' % (rows[0], ''.join(rows[1:])))
    second = ('<table:table table:name="Скрытый" table:style-name="ta2"><table:table-row><table:table-cell '
              'office:value-type="string">' + p('НЕ ТОТ ЛИСТ') + '</table:table-cell></table:table-row></table:table>')
    third = '<table:table table:name="Пустой" table:style-name="ta1"/>'
    # As a Russian-settings office suite writes the leading zeros: a data style and a cell style.
    styles = ('<number:number-style style:name="N1"><number:number number:decimal-places="0" '
              'number:min-integer-digits="5"/></number:number-style>'
              '<style:style style:name="ce1" style:family="table-cell" style:parent-style-name="Default" '
              'style:data-style-name="N1"/>')
    write_ods('staff.ods', [first, second, third], styles=styles)
    write_ods('text.odt', [], mimetype='application/vnd.oasis.opendocument.text')
    write_ods('encrypted.ods', [first], manifest_extra='<manifest:encryption-data manifest:checksum-type="SHA1"/>')


def lo_ods():
    soffice = shutil.which('soffice')
    if not soffice:
        print('soffice not found: lo.ods not rewritten')
        return
    with tempfile.TemporaryDirectory() as out:
        shutil.copy('staff.xlsx', os.path.join(out, 'lo.xlsx'))
        subprocess.run([soffice, '--headless', '-env:UserInstallation=file://' + out + '/profile',
                        '--convert-to', 'ods', '--outdir', out, os.path.join(out, 'lo.xlsx')],
                       check=True, stdout=subprocess.DEVNULL)
        shutil.copy(os.path.join(out, 'lo.ods'), 'lo.ods')


def text_fixtures():
    rows = [['Фамилия', 'Имя', 'Ключ', 'Должность'],
            ['Иванов', 'Иван', '123,45678', 'Инженер'],
            ['Петров', '', '00017', 'Ведущий "эксперт"; склад'],
            ['', '', '', ''],
            ['Сидоров', 'Сидор', '012-34567', 'Строка1\r\nСтрока2']]

    def line(row, sep):
        out = []
        for v in row:
            if sep in v or '"' in v or '\n' in v or ',' in v or ';' in v:
                v = '"' + v.replace('"', '""') + '"'
            out.append(v)
        return sep.join(out)
    body = {sep: '\r\n'.join(line(r, sep) for r in rows) + '\r\n' for sep in (';', ',', '\t')}
    open('cp1251-semicolon.csv', 'wb').write(body[';'].encode('cp1251'))
    open('utf8bom-comma.csv', 'wb').write(b'\xef\xbb\xbf' + body[','].encode('utf-8'))
    open('utf8-tab.txt', 'wb').write(body['\t'].replace('\r\n', '\n').encode('utf-8'))
    open('utf16-tab.txt', 'wb').write(b'\xff\xfe' + body['\t'].encode('utf-16-le'))


def spreadsheetml_fixture():
    xml = '''<?xml version="1.0"?>
<?mso-application progid="Excel.Sheet"?>
<Workbook xmlns="urn:schemas-microsoft-com:office:spreadsheet" xmlns:o="urn:schemas-microsoft-com:office:office"
 xmlns:x="urn:schemas-microsoft-com:office:excel" xmlns:ss="urn:schemas-microsoft-com:office:spreadsheet"
 xmlns:html="http://www.w3.org/TR/REC-html40">
 <Styles>
  <Style ss:ID="Default" ss:Name="Normal"><Alignment ss:Vertical="Bottom"/><NumberFormat/></Style>
  <Style ss:ID="s62"><NumberFormat ss:Format="Short Date"/></Style>
  <Style ss:ID="s63"><NumberFormat ss:Format="00000"/></Style>
  <Style ss:ID="s64" ss:Parent="s63"><Font ss:Bold="1"/></Style>
  <Style ss:ID="s65"><NumberFormat ss:Format="Fixed"/></Style>
  <Style ss:ID="s66"><Interior ss:Color="#FFFF00" ss:Pattern="Solid"/></Style>
 </Styles>
 <Worksheet ss:Name="Сотрудники">
  <Table ss:ExpandedColumnCount="6" ss:ExpandedRowCount="9">
   <Column ss:Width="80"/>
   <Row><Cell><Data ss:Type="String">Фамилия</Data></Cell><Cell><Data ss:Type="String">Табельный</Data></Cell>
    <Cell><Data ss:Type="String">Принят</Data></Cell></Row>
   <Row><Cell><Data ss:Type="String">Иванов</Data></Cell><Cell ss:StyleID="s63"><Data ss:Type="Number">17</Data></Cell>
    <Cell ss:StyleID="s62"><Data ss:Type="DateTime">2010-02-01T00:00:00.000</Data></Cell>
    <Cell ss:StyleID="s65"><Data ss:Type="Number">1234.5</Data></Cell>
    <Cell ss:Formula="=RC[-5]&amp;&quot;!&quot;"><Data ss:Type="String">Иванов!</Data></Cell></Row>
   <Row ss:Index="4"><Cell ss:Index="2" ss:StyleID="s64"><Data ss:Type="Number">5</Data></Cell>
    <Cell ss:MergeAcross="1"><ss:Data ss:Type="String" xmlns="http://www.w3.org/TR/REC-html40"><B>Петров</B> Пётр</ss:Data></Cell>
    <Cell><Data ss:Type="Boolean">1</Data></Cell></Row>
   <Row><Cell><Data ss:Type="Number">0.5</Data></Cell><Cell ss:Formula="=1/0"><Data ss:Type="Error">#DIV/0!</Data></Cell>
    <Cell ss:Formula="=R1C1&amp;R2C1"><Data ss:Type="Number">0</Data></Cell></Row>
   <Row ss:Index="9"><Cell ss:Index="6" ss:StyleID="s66"/></Row>
  </Table>
 </Worksheet>
 <Worksheet ss:Name="Справочник">
  <Table><Row><Cell><Data ss:Type="String">НЕ ТОТ ЛИСТ</Data></Cell></Row></Table>
  <WorksheetOptions xmlns="urn:schemas-microsoft-com:office:excel"><Visible>SheetHidden</Visible></WorksheetOptions>
 </Worksheet>
</Workbook>
'''
    open('staff2003.xls', 'wb').write(xml.replace('\n', '\r\n').encode('utf-8'))


def html_fixture():
    html = '''<html xmlns:o="urn:schemas-microsoft-com:office:office" xmlns:x="urn:schemas-microsoft-com:office:excel">
<head><meta http-equiv="Content-Type" content="text/html; charset=windows-1251">
<title>Отчёт не в таблице</title><style>td {mso-number-format:"\\@";}</style>
<script>document.write("<table><tr><td>нет</td></tr></table>")</script></head>
<body><h1>Список сотрудников</h1>
<!--[if gte mso 9]><xml><x:ExcelWorkbook></x:ExcelWorkbook></xml><![endif]-->
<table border=1>
<thead><tr><th>Фамилия</th><th>Имя</th><th colspan=2>Ключ и срок</th></tr></thead>
<tbody>
<tr><td rowspan=2>Иванов</td><td>Иван</td><td x:str>00017</td><td>01.02.2010</td></tr>
<tr><td>Второй&nbsp;&nbsp;ряд</td><td>A &amp; B &lt;C&gt; &#1046;&#x416; &laquo;Ромашка&raquo;</td><td>&nbsp;</td></tr>
<tr><td>Петров</td><td>Пётр<br>Петрович</td><td><table><tr><td>вложенная</td><td>таблица</td></tr></table></td>
<td>  много
   пробелов  </td>
<tr><td></td></tr>
<tr><td>Сидоров</td></tr>
</tbody></table>
</body></html>
'''
    open('report.xls', 'wb').write(html.encode('cp1251'))


def locale_ods():
    """The same cells saved as .ods by LibreOffice under English (US) and Russian settings: the
    first caches its texts in its own locale; both must read as Russian settings show them."""
    soffice = shutil.which('soffice')
    if not soffice:
        print('soffice not found: locale-*.ods not rewritten')
        return
    num_fmts = [(164, 'dd.mm.yy'), (165, '0.000'), (166, '#,##0.00')]
    xf = [0, 14, 22, 20, 9, 164, 165, 166, 10]
    cells = ['<v>123.45678</v>', '<v>0.5</v>', ' s="7"><v>1000</v>', ' s="1"><v>45425</v>', ' s="1"><v>40210</v>',
             ' s="2"><v>40210.5625</v>', ' s="3"><v>0.5625</v>', ' s="4"><v>0.15</v>', ' t="b"><v>1</v>',
             ' s="5"><v>40210</v>', ' s="6"><v>3.14159</v>', ' s="8"><v>0.125</v>', '<v>-1234.5</v>']
    rows = ''.join('<row r="%d"><c r="A%d"%s</c></row>' % (i + 1, i + 1, c if c.startswith(' ') else '>' + c)
                   for i, c in enumerate(cells))
    with tempfile.TemporaryDirectory() as out:
        for locale in ('en-US', 'ru-RU'):
            profile = os.path.join(out, 'profile-' + locale)
            os.makedirs(os.path.join(profile, 'user'))
            with open(os.path.join(profile, 'user', 'registrymodifications.xcu'), 'w') as f:
                f.write('<?xml version="1.0" encoding="UTF-8"?>\n<oor:items xmlns:oor="http://openoffice.org/2001/registry">'
                        '<item oor:path="/org.openoffice.Setup/L10N"><prop oor:name="ooSetupSystemLocale" oor:op="fuse">'
                        '<value>%s</value></prop></item></oor:items>\n' % locale)
            name = 'locale-%s' % locale.split('-')[0]
            write_xlsx(os.path.join(out, name + '.xlsx'), [('Лист1', '<sheetData>%s</sheetData>' % rows)], [], num_fmts, xf)
            subprocess.run([soffice, '--headless', '-env:UserInstallation=file://' + profile, '--convert-to', 'ods',
                            '--outdir', out, os.path.join(out, name + '.xlsx')], check=True, stdout=subprocess.DEVNULL)
            shutil.copy(os.path.join(out, name + '.ods'), name + '.ods')


def encoding_fixtures():
    """The same staff list in the encodings Russian text files come in."""
    text = ('Фамилия;Имя;Отчество;Должность\r\nИванов;Иван;Иванович;Инженер\r\n'
            'Петрова;Анна;Сергеевна;Бухгалтер\r\nСидоров;Пётр;Ильич;Начальник отдела кадров\r\n')
    open('koi8r.csv', 'wb').write(text.encode('koi8_r'))
    open('cp866.csv', 'wb').write(text.encode('cp866'))
    # UTF-8 with one byte broken (the first letter of "Петрова" lost its lead byte).
    broken = text.encode('utf-8').replace('Петрова'.encode('utf-8'), b'\x9f' + 'етрова'.encode('utf-8'))
    open('utf8-broken.csv', 'wb').write(broken)


def html_two_tables():
    """A report page: a layout table around the data, the data, and a signature table below."""
    html = ('''<html><head><meta charset="utf-8"></head><body>
<table><tr><td><h2>Приказ</h2></td></tr><tr><td>
<table border=1><tr><th>Фамилия</th><th>Оклад</th></tr>
<tr><td>Иванов</td><td>1&nbsp;234,50</td></tr><tr><td>Петров</td><td>2&nbsp;000,00</td></tr>
<tr><td>Сидоров</td><td>&#160;</td></tr></table>
</td></tr></table>
<table><tr><td>Подпись</td><td>Начальник отдела кадров</td></tr></table>
</body></html>
''')
    open('two-tables.html', 'wb').write(html.encode('utf-8'))


def spreadsheetml_dialects():
    """Formulas as Excel writes them (R1C1 after "=") and as LibreOffice does ("of:=")."""
    head = ('''<?xml version="1.0"?>
<Workbook xmlns="urn:schemas-microsoft-com:office:spreadsheet" xmlns:ss="urn:schemas-microsoft-com:office:spreadsheet">
<Worksheet ss:Name="Лист1"><Table>
''')
    excel = ('<Row><Cell><Data ss:Type="String">Иванов</Data></Cell><Cell><Data ss:Type="Number">2</Data></Cell>'
             '<Cell ss:Formula="=RC[-2]&amp;&quot;!&quot;"><Data ss:Type="String">Иванов!</Data></Cell>'
             '<Cell ss:Formula="=RC[-2]*2"><Data ss:Type="Number">4</Data></Cell></Row>')
    libre = ('<Row><Cell><Data ss:Type="String">Иванов</Data></Cell><Cell><Data ss:Type="Number">2</Data></Cell>'
             '<Cell ss:Formula="of:=[.A1]&amp;&quot;!&quot;"><Data ss:Type="String">Иванов!</Data></Cell>'
             '<Cell ss:Formula="of:=[.B1]*2"><Data ss:Type="Number">4</Data></Cell></Row>')
    tail = '</Table></Worksheet></Workbook>\n'
    open('formulas-excel2003.xml', 'wb').write((head + excel + tail).encode('utf-8'))
    open('formulas-lo2003.xml', 'wb').write((head + libre + tail).encode('utf-8'))


def formula_fixtures():
    import openpyxl
    import xlwt
    # openpyxl leaves every result to the spreadsheet program: empty <v></v>, fullCalcOnLoad.
    wb = openpyxl.Workbook()
    ws = wb.active
    ws.title = 'Лист1'
    ws['A1'] = 'Иванов'
    ws['B1'] = 'Иван'
    ws['C1'] = '=A1&" "&B1'
    ws['D1'] = '=2+3'
    ws['E1'] = 'Отдел кадров'
    wb.save('openpyxl.xlsx')
    # xlwt writes formulas with no results and no recalculation id.
    wb = xlwt.Workbook(encoding='utf-8')
    ws = wb.add_sheet('Лист1')
    ws.write(0, 0, 'Иванов')
    ws.write(0, 1, 'Иван')
    ws.write(0, 2, xlwt.Formula('A1&" "&B1'))
    ws.write(0, 3, xlwt.Formula('2+3'))
    wb.save('formulas-xlwt.xls')
    # Results of another type than the formula gives (a number stored for a text join, as a
    # program that did not compute it writes), a shared formula's copies, results that are right.
    body = ('<sheetData><row r="1">'
            '<c r="A1" t="inlineStr"><is><t>Иванов</t></is></c>'
            '<c r="B1"><f>A1&amp;" "&amp;"Иван"</f><v>0</v></c>'
            '<c r="C1" t="str"><f>CONCATENATE(A1,"!")</f><v>Иванов!</v></c>'
            '<c r="D1"><f>SUM(1,2)</f><v>3</v></c>'
            '<c r="E1" t="str"><f>VLOOKUP(A1,A1:D1,3,FALSE)</f><v>Иванов!</v></c></row>'
            '<row r="2"><c r="B2"><f t="shared" ref="B2:B3" si="0">UPPER(A2)</f><v>0</v></c></row>'
            '<row r="3"><c r="B3"><f t="shared" si="0"/><v>0</v></c>'
            '<c r="C3" t="inlineStr"><is><t xml:space="preserve">Строка1\r\nСтрока2\rСтрока3_x000D_</t></is></c>'
            '<c r="D3" t="s"><v></v></c><c r="E3"><v></v></c></row></sheetData>')
    write_xlsx('stale.xlsx', [('Лист1', body)], [], NUM_FMTS, XF)


def hostile_xlsx():
    # A style index far past the table: once grew a vector to two billion entries.
    write_xlsx('badstyle.xlsx', [('Лист1', '<sheetData><row r="1"><c r="A1" s="2000000000"><v>1</v></c></row></sheetData>')],
               [], NUM_FMTS, XF)
    # An empty cell with neither a value nor a format at the sheet's last cell adds nothing.
    write_xlsx('farcell.xlsx', [('Лист1', '<dimension ref="A1:XFD1048576"/><sheetData><row r="1"><c r="A1" t="inlineStr">'
                                '<is><t>Иванов</t></is></c></row><row r="1048576"><c r="XFC1048576" s="0"/><c r="XFD1048576"/>'
                                '</row></sheetData>')], [], NUM_FMTS, XF)
    # One formatted empty cell at the sheet's last cell (and a formatted row) shows nothing, so
    # it extends nothing.
    write_xlsx('farformat.xlsx', [('Лист1', '<dimension ref="A1:XFD1048576"/><sheetData><row r="1"><c r="A1" t="inlineStr">'
                                  '<is><t>Иванов</t></is></c><c r="B1" s="1"/></row>'
                                  '<row r="7" customFormat="1" s="1" ht="30" customHeight="1"/>'
                                  '<row r="1048576"><c r="XFD1048576" s="1"/></row></sheetData>')], [], NUM_FMTS, XF)


if __name__ == '__main__':
    ods_fixtures()
    lo_ods()
    text_fixtures()
    spreadsheetml_fixture()
    html_fixture()
    formula_fixtures()
    hostile_xlsx()
    locale_ods()
    encoding_fixtures()
    html_two_tables()
    spreadsheetml_dialects()
