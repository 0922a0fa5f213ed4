#!/usr/bin/env python3
"""Reads an Excel workbook for Pelvor's import wizard.

    excel_to_json.py --list-sheets FILE          JSON array of sheet names
    excel_to_json.py --headers FILE SHEET        JSON array of the sheet's column names
    excel_to_json.py FILE SHEET --sql TABLE COLUMNS
                                                 the sheet's rows as data lines:
                                                 TOTAL_ROWS:<n>, SQL_MODE_START, then
                                                 @@BATCH@@<JSON array of rows>, each row
                                                 the cells of COLUMNS (a JSON array of
                                                 column names) in that order

SHEET is a sheet name, or its position counted from 0 when no sheet has
that name. The first row of a sheet holds the column names; empty names
become "Column N" and repeated ones get " (2)", " (3)", ..., the same in
every run. Every sheet row below the names is one data row, empty ones
between data rows included (as NULLs), so that data row n is sheet row
n + 1; empty rows at the end are left out. Rows are read one at a time
(.xlsx straight from its XML, each row dropped once read; .xls through
xlrd), so memory stays flat whatever the sheet's size.

Cells: numbers as JSON numbers (integers beyond 2^53 as strings of their
digits, so that no digit is lost, also when the workbook holds them as a
whole floating-point number; NaN and infinities as null), dates as
"YYYY-MM-DD", date-times as "YYYY-MM-DD HH:MM:SS[.ffffff]", times as
"HH:MM:SS[.ffffff]" (to the microsecond), booleans as true/false, empty
cells as null, a cell that holds the empty text (an empty string, or a
formula's empty text result) as "", everything else as text.

A cell or row beyond what a sheet can hold (column XFD, row 1048576) is an
error that names it: such a file was not written by a spreadsheet program,
and reading on would take memory or time without bound.

On failure the last line on standard output is {"error": "..."} (naming
the sheet row when reading failed part-way) and the exit status is 1.
Standard error stays empty unless Python itself fails.
"""

import datetime
import json
import math
import os
import sys

BATCH_ROWS = 1000
SAFE_INTEGER = 2 ** 53
MAX_ROWS = 1048576
MAX_COLUMNS = 16384


class ConverterError(Exception):
    pass


def write_line(text):
    sys.stdout.write(text)
    sys.stdout.write("\n")


def cell_value(value):
    if value is None:
        return None
    if isinstance(value, bool):
        return value
    if isinstance(value, int):
        return value if abs(value) <= SAFE_INTEGER else str(value)
    if isinstance(value, float):
        if math.isnan(value) or math.isinf(value):
            return None
        if value.is_integer() and SAFE_INTEGER < abs(value) < 2 ** 64:
            return str(int(value))  # the whole number the cell holds, every digit
        return value
    if isinstance(value, datetime.datetime):
        text = value.strftime("%Y-%m-%d %H:%M:%S")
        return text + (".%06d" % value.microsecond if value.microsecond else "")
    if isinstance(value, datetime.date):
        return value.strftime("%Y-%m-%d")
    if isinstance(value, datetime.time):
        text = value.strftime("%H:%M:%S")
        return text + (".%06d" % value.microsecond if value.microsecond else "")
    if isinstance(value, datetime.timedelta):
        seconds = int(value.total_seconds())
        sign = "-" if seconds < 0 else ""
        seconds = abs(seconds)
        return "%s%02d:%02d:%02d" % (sign, seconds // 3600, seconds % 3600 // 60, seconds % 60)
    return str(value)


def header_names(row):
    names = []
    used = set()
    for index, value in enumerate(row):
        name = "" if value is None else str(cell_value(value)).strip()
        if not name:
            name = "Column %d" % (index + 1)
        candidate = name
        number = 2
        while candidate in used:
            candidate = "%s (%d)" % (name, number)
            number += 1
        used.add(candidate)
        names.append(candidate)
    return names


class XlsxBook:
    """A workbook read straight from its XML, one row at a time.

    The sheet is parsed with iterparse and every finished row is dropped
    from the tree at once, so memory holds one row (and the shared strings)
    whatever the sheet's size.
    """

    MAIN = "{http://schemas.openxmlformats.org/spreadsheetml/2006/main}"
    RELS = "{http://schemas.openxmlformats.org/package/2006/relationships}"
    DOC_RELS = "{http://schemas.openxmlformats.org/officeDocument/2006/relationships}"
    # Built-in number formats that show dates or times.
    DATE_FORMATS = set(range(14, 23)) | {45, 46, 47} | set(range(27, 37)) | set(range(50, 59))
    TIME_ONLY = {18, 19, 20, 21, 45, 46, 47}

    def __init__(self, path):
        import zipfile
        self.zip = zipfile.ZipFile(path)
        root = self._xml("xl/workbook.xml")
        properties = root.find(self.MAIN + "workbookPr")
        self.date1904 = properties is not None and properties.get("date1904") in ("1", "true")
        targets = {}
        rels = self._xml("xl/_rels/workbook.xml.rels")
        for rel in rels.iter(self.RELS + "Relationship"):
            target = rel.get("Target")
            targets[rel.get("Id")] = target.lstrip("/") if target.startswith("/") else "xl/" + target
        self.sheets = []
        for sheet in root.iter(self.MAIN + "sheet"):
            self.sheets.append((sheet.get("name"), targets.get(sheet.get(self.DOC_RELS + "id"))))
        self.strings = self._shared_strings()
        self.styles = self._styles()

    def _xml(self, member):
        import xml.etree.ElementTree as ElementTree
        with self.zip.open(member) as stream:
            return ElementTree.parse(stream).getroot()

    def _text(self, element):
        # A plain <t>, or the runs of rich text; phonetic hints left out.
        parts = []
        for child in element:
            if child.tag == self.MAIN + "t":
                parts.append(child.text or "")
            elif child.tag == self.MAIN + "r":
                for t in child.iter(self.MAIN + "t"):
                    parts.append(t.text or "")
        return unescape("".join(parts))

    def _shared_strings(self):
        if "xl/sharedStrings.xml" not in self.zip.namelist():
            return []
        return [self._text(item) for item in self._xml("xl/sharedStrings.xml").iter(self.MAIN + "si")]

    def _styles(self):
        """The kind of value each cell style shows: None, "date", "time" or "datetime"."""
        if "xl/styles.xml" not in self.zip.namelist():
            return []
        root = self._xml("xl/styles.xml")
        custom = {}
        formats = root.find(self.MAIN + "numFmts")
        if formats is not None:
            for fmt in formats.iter(self.MAIN + "numFmt"):
                custom[int(fmt.get("numFmtId"))] = fmt.get("formatCode") or ""
        kinds = []
        cell_formats = root.find(self.MAIN + "cellXfs")
        for xf in ([] if cell_formats is None else cell_formats.iter(self.MAIN + "xf")):
            number = int(xf.get("numFmtId") or 0)
            if number in custom:
                kinds.append(format_kind(custom[number]))
            elif number in self.TIME_ONLY:
                kinds.append("time")
            elif number in self.DATE_FORMATS:
                kinds.append("datetime" if number == 22 else "date")
            else:
                kinds.append(None)
        return kinds

    def sheet_names(self):
        return [name for name, _ in self.sheets]

    def rows(self, name):
        import xml.etree.ElementTree as ElementTree
        member = dict(self.sheets)[name]
        count = 0
        with self.zip.open(member) as stream:
            for _, element in ElementTree.iterparse(stream, events=("start",)):
                if element.tag == self.MAIN + "dimension":
                    bounds = element.get("ref", "").split(":")
                    digits = "".join(c for c in bounds[-1] if c.isdigit())
                    count = min(int(digits), MAX_ROWS) if digits else 0
                    break
                if element.tag == self.MAIN + "sheetData":
                    break

        def generate():
            with self.zip.open(member) as stream:
                parser = ElementTree.iterparse(stream, events=("start", "end"))
                rows_parent = None
                expected = 1
                for event, element in parser:
                    if event == "start":
                        if element.tag == self.MAIN + "sheetData":
                            rows_parent = element
                        continue
                    if element.tag != self.MAIN + "row":
                        continue
                    number = int(element.get("r") or expected)
                    if number > MAX_ROWS:
                        raise ConverterError("Sheet row %d is beyond the last row a sheet can have (%d)"
                                             % (number, MAX_ROWS))
                    while expected < number:  # rows the file leaves out are empty
                        yield ()
                        expected += 1
                    expected = number + 1
                    yield self._row(element)
                    if rows_parent is not None:
                        rows_parent.clear()  # drops the finished rows from the tree

        return generate(), count

    def _row(self, row):
        values = []
        position = 0
        for cell in row.iter(self.MAIN + "c"):
            reference = cell.get("r")
            if reference:
                letters = "".join(c for c in reference if c.isalpha())
                digits = "".join(c for c in reference if c.isdigit())
                position = 0
                for letter in letters[:4]:
                    position = position * 26 + ord(letter.upper()) - 64
                if len(letters) > 3 or position > MAX_COLUMNS or (digits and int(digits) > MAX_ROWS):
                    raise ConverterError("Cell %s is beyond the last cell a sheet can have (XFD%d)"
                                         % (reference, MAX_ROWS))
                position -= 1
            while len(values) < position:
                values.append(None)
            values.append(self._value(cell))
            position += 1
        return tuple(values)

    def _value(self, cell):
        kind = cell.get("t", "n")
        if kind == "inlineStr":
            inline = cell.find(self.MAIN + "is")
            return None if inline is None else self._text(inline)
        value = cell.find(self.MAIN + "v")
        if kind == "str" and value is not None:
            # A formula's text result: an empty one is the empty text (the
            # export writes '' as the formula ="" with that result).
            return unescape(value.text or "")
        if value is None or value.text is None:
            return None
        text = value.text
        if kind == "s":
            return self.strings[int(text)]
        if kind in ("str", "d"):
            return unescape(text)
        if kind == "b":
            return text.strip() in ("1", "true")
        if kind == "e":
            return None
        number = float(text) if any(c in text for c in ".eE") else int(text)
        style = int(cell.get("s") or 0)
        shown = self.styles[style] if style < len(self.styles) else None
        if shown is None:
            return number
        return serial_to_moment(float(number), shown, self.date1904)

    def close(self):
        self.zip.close()


def unescape(text):
    """Excel writes some characters as _xHHHH_."""
    if "_x" not in text:
        return text
    import re
    return re.sub(r"_x([0-9A-Fa-f]{4})_", lambda m: chr(int(m.group(1), 16)), text)


def format_kind(code):
    """What a custom number format shows: None, "date", "time" or "datetime"."""
    import re
    plain = re.sub(r'"[^"]*"|\[[^\]]*\]|\\.|_.|\*.', "", code).lower()
    has_time = any(c in plain for c in "hs")
    has_date = any(c in plain for c in "dy") or ("m" in plain and not has_time)
    if has_date and has_time:
        return "datetime"
    if has_date:
        return "date"
    if has_time:
        return "time"
    return None


def serial_to_moment(serial, shown, date1904):
    if date1904:
        base = datetime.datetime(1904, 1, 1)
    elif serial < 60:
        base = datetime.datetime(1899, 12, 31)  # before the 1900 leap day that never was
    else:
        base = datetime.datetime(1899, 12, 30)
    # Whole microseconds (the finest a database keeps): the serial's last
    # digits are rounding noise. The day's fraction is taken apart from the
    # day, where a double has the digits for it.
    days = math.floor(serial)
    moment = base + datetime.timedelta(days=days, microseconds=round((serial - days) * 86400000000))
    if shown == "time" and serial < 1:
        return moment.time()
    if shown == "date" and moment.time() == datetime.time(0):
        return moment.date()
    return moment


class XlsBook:
    def __init__(self, path):
        import xlrd
        self.xlrd = xlrd
        # xlrd writes its warnings about a file (old versions, odd
        # containers) to standard output by default, where they would break
        # the answers Pelvor reads there.
        self.log = open(os.devnull, "w")
        try:
            self.book = xlrd.open_workbook(path, on_demand=True, logfile=self.log)
        except Exception:
            self.log.close()
            raise

    def sheet_names(self):
        return list(self.book.sheet_names())

    def rows(self, name):
        sheet = self.book.sheet_by_name(name)
        xlrd = self.xlrd
        mode = self.book.datemode

        def convert(cell):
            if cell.ctype in (xlrd.XL_CELL_EMPTY, xlrd.XL_CELL_BLANK):
                return None
            if cell.ctype == xlrd.XL_CELL_DATE:
                whole = cell.value == int(cell.value)
                return serial_to_moment(cell.value, "date" if whole else "datetime", mode == 1)
            if cell.ctype == xlrd.XL_CELL_BOOLEAN:
                return bool(cell.value)
            if cell.ctype == xlrd.XL_CELL_NUMBER and cell.value == int(cell.value) and abs(cell.value) < SAFE_INTEGER:
                return int(cell.value)
            if cell.ctype == xlrd.XL_CELL_ERROR:
                return None
            return cell.value

        def generate():
            for index in range(sheet.nrows):
                yield tuple(convert(cell) for cell in sheet.row(index))

        return generate(), sheet.nrows

    def close(self):
        self.book.release_resources()
        self.log.close()


def open_book(path):
    if not os.path.isfile(path):
        raise ConverterError("File not found: %s" % path)
    try:
        if path.lower().endswith(".xls"):
            return XlsBook(path)
        return XlsxBook(path)
    except ConverterError:
        raise
    except Exception as error:  # the readers raise many kinds
        raise ConverterError("Cannot read the workbook: %s" % error)


def pick_sheet(book, sheet):
    names = book.sheet_names()
    if sheet in names:
        return sheet
    try:
        index = int(sheet)
    except ValueError:
        raise ConverterError("No sheet named %s" % sheet)
    if 0 <= index < len(names):
        return names[index]
    raise ConverterError("No sheet number %s" % sheet)


def read_rows(book, sheet):
    """The header names, a generator of (sheet row number, row), and the row count."""
    rows, count = book.rows(pick_sheet(book, sheet))
    state = {"row": 0}

    def numbered():
        for row in rows:
            state["row"] += 1
            yield state["row"], row

    generator = numbered()
    try:
        first = next(generator, None)
    except Exception as error:
        raise ConverterError("Cannot read sheet row 1: %s" % error)
    headers = header_names(first[1]) if first else []
    return headers, generator, count, state


def list_sheets(path):
    book = open_book(path)
    try:
        write_line(json.dumps(book.sheet_names(), ensure_ascii=False))
    finally:
        book.close()


def headers(path, sheet):
    book = open_book(path)
    try:
        names, _, _, _ = read_rows(book, sheet)
        write_line(json.dumps(names, ensure_ascii=False))
    finally:
        book.close()


def rows_as_batches(path, sheet, columns):
    book = open_book(path)
    try:
        names, rows, count, state = read_rows(book, sheet)
        positions = []
        for column in columns:
            if column not in names:
                raise ConverterError("The sheet has no column %s" % column)
            positions.append(names.index(column))
        total = max((count or 0) - 1, 0)
        write_line("TOTAL_ROWS:%d" % total)
        write_line("SQL_MODE_START")
        batch = []
        empty = 0  # empty rows held back: kept between data rows, dropped at the end
        try:
            for _, row in rows:
                if row is None or all(value is None for value in row):
                    empty += 1
                    continue
                for _ in range(empty):
                    batch.append([None] * len(positions))
                empty = 0
                batch.append([cell_value(row[p]) if p < len(row) else None for p in positions])
                if len(batch) >= BATCH_ROWS:
                    write_line("@@BATCH@@" + json.dumps(batch, ensure_ascii=False, allow_nan=False))
                    batch = []
        except ConverterError:
            raise
        except Exception as error:
            raise ConverterError("Cannot read sheet row %d: %s" % (state["row"] + 1, error))
        if batch:
            write_line("@@BATCH@@" + json.dumps(batch, ensure_ascii=False, allow_nan=False))
    finally:
        book.close()


def main(argv):
    try:
        if len(argv) == 2 and argv[0] == "--list-sheets":
            list_sheets(argv[1])
        elif len(argv) == 3 and argv[0] == "--headers":
            headers(argv[1], argv[2])
        elif len(argv) == 5 and argv[2] == "--sql":
            columns = json.loads(argv[4])
            if not isinstance(columns, list) or not all(isinstance(c, str) for c in columns):
                raise ConverterError("The column list is not a JSON array of names")
            rows_as_batches(argv[0], argv[1], columns)
        else:
            raise ConverterError("Usage: excel_to_json.py --list-sheets FILE | --headers FILE SHEET"
                                 " | FILE SHEET --sql TABLE COLUMNS")
    except Exception as error:  # a converter never ends in a traceback
        message = str(error) if isinstance(error, ConverterError) else "%s: %s" % (type(error).__name__, error)
        sys.stdout.flush()
        write_line(json.dumps({"error": message}, ensure_ascii=False))
        sys.stdout.flush()
        return 1
    sys.stdout.flush()
    return 0


if __name__ == "__main__":
    sys.stdout.reconfigure(encoding="utf-8", newline="\n")
    sys.exit(main(sys.argv[1:]))
