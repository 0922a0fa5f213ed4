#!/usr/bin/env python3
"""Reads an Excel workbook for Pelvor's import wizard.

    excel_to_json.py --list-sheets FILE          JSON array of sheet names
    excel_to_json.py --headers FILE SHEET        JSON array of the sheet's column names
    excel_to_json.py FILE SHEET --sql TABLE COLUMNS [DIGITS]
                                                 the sheet's rows as data lines:
                                                 TOTAL_ROWS:<n>, SQL_MODE_START, then
                                                 @@BATCH@@<JSON array of rows>, each row
                                                 the cells of COLUMNS (a JSON array of
                                                 column names) in that order; DIGITS (a
                                                 JSON array of as many numbers, 6 each
                                                 when left out) gives the digits of a
                                                 second each column keeps

SHEET is a sheet name, or its position counted from 0 when no sheet has
that name. The first row of a sheet holds the column names; empty names
become "Column N" and repeated ones get " (2)", " (3)", ..., the same in
every run. Every sheet row below the names is one data row, empty ones
between data rows included (as NULLs), so that data row n is sheet row
n + 1; empty rows at the end are left out. Rows are read one at a time
(.xlsx straight from its XML, each row dropped once read; .xls through
xlrd), so memory stays flat whatever the sheet's size.

Cells: numbers as JSON numbers (integers with every digit, also when the
workbook holds one beyond 2^53 as a whole floating-point number; NaN and
infinities as null), dates as "YYYY-MM-DD", date-times as "YYYY-MM-DD
HH:MM:SS[.ffffff]", times as "HH:MM:SS[.ffffff]", durations (a format of
elapsed time such as [hh]:mm:ss) as "[-]HH:MM:SS[.ffffff]" with as many
hours as they have, booleans as true/false, empty cells as null, a cell
that holds the empty text (an empty string, or a formula's empty text
result) as "", everything else as text. A date cell's serial number is
rounded to the column's digits of a second (the workbook's last digits are
rounding noise, which the database would cut, not round); a date-time
whose number format shows the literal text "UTC" is written with the
offset "+00:00". A formula whose result the workbook does not hold (a
workbook that was written by a program and never computed), a cell that
holds an error value (#N/A, or a formula's #DIV/0!), and a negative serial
number in a date format, are errors that name the cell: no value can be
known, and only an empty cell is NULL.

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


class Moment:
    """A date cell: its serial number and what its format shows ("date",
    "time", "datetime", "duration", and "utc" when the format says the
    moment is in UTC), made a value to a column's digits by cell_value."""

    def __init__(self, serial, shown, date1904, utc, reference):
        self.serial, self.shown, self.date1904, self.utc, self.reference = serial, shown, date1904, utc, reference


class Unknown:
    """A cell whose value the workbook does not hold."""

    def __init__(self, reason, reference):
        self.reason, self.reference = reason, reference


def cell_value(value, digits=6):
    if value is None:
        return None
    if isinstance(value, Moment):
        return moment_text(value, digits)
    if isinstance(value, Unknown):
        raise ConverterError("Cell %s %s" % (value.reference, value.reason))
    if isinstance(value, bool):
        return value
    if isinstance(value, int):
        return value  # JSON keeps every digit, which the import reads as written
    if isinstance(value, float):
        if math.isnan(value) or math.isinf(value):
            return None
        if value.is_integer() and SAFE_INTEGER < abs(value) < 2 ** 64:
            return int(value)  # the whole number the cell holds, every digit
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
        return duration_text(value.days * 86400000000 + value.seconds * 1000000 + value.microseconds)
    return str(value)


def duration_text(micros):
    sign = "-" if micros < 0 else ""
    seconds, fraction = divmod(abs(micros), 1000000)
    text = "%s%02d:%02d:%02d" % (sign, seconds // 3600, seconds % 3600 // 60, seconds % 60)
    return text + (".%06d" % fraction if fraction else "")


def column_digits(argument, count):
    if argument is None:
        return [6] * count
    digits = json.loads(argument)
    if (not isinstance(digits, list) or len(digits) != count
            or not all(isinstance(d, int) and not isinstance(d, bool) and 0 <= d <= 6 for d in digits)):
        raise ConverterError("The digits are not a JSON array of one number from 0 to 6 per column")
    return digits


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
        """What each cell style shows: None, or (kind, utc) with a kind of
        format_kind and whether the format names UTC."""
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
                kind = format_kind(custom[number])
                kinds.append((kind, format_names_utc(custom[number])) if kind else None)
            elif number in self.TIME_ONLY:
                kinds.append(("duration" if number == 46 else "time", False))
            elif number in self.DATE_FORMATS:
                kinds.append(("datetime" if number == 22 else "date", False))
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
                    yield self._row(element, number)
                    if rows_parent is not None:
                        rows_parent.clear()  # drops the finished rows from the tree

        return generate(), count

    def _row(self, row, number):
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
            values.append(self._value(cell, reference or cell_reference(position, number)))
            position += 1
        return tuple(values)

    def _value(self, cell, reference):
        kind = cell.get("t", "n")
        if kind == "inlineStr":
            inline = cell.find(self.MAIN + "is")
            return None if inline is None else self._text(inline)
        value = cell.find(self.MAIN + "v")
        if kind == "e":
            return error_value(None if value is None else value.text, reference)
        if kind == "str" and value is not None:
            # A formula's text result: an empty one is the empty text (the
            # export writes '' as the formula ="" with that result).
            return unescape(value.text or "")
        if (value is None or not value.text) and cell.find(self.MAIN + "f") is not None:
            return Unknown("holds a formula whose result the workbook does not hold (it was written by a program"
                           " and never computed): open and save it in a spreadsheet program, then import it again",
                           reference)
        if value is None or value.text is None:
            return None
        text = value.text
        if kind == "s":
            return self.strings[int(text)]
        if kind in ("str", "d"):
            return unescape(text)
        if kind == "b":
            return text.strip() in ("1", "true")
        number = float(text) if any(c in text for c in ".eE") else int(text)
        style = int(cell.get("s") or 0)
        shown = self.styles[style] if style < len(self.styles) else None
        if shown is None:
            return number
        return Moment(float(number), shown[0], self.date1904, shown[1], reference)

    def close(self):
        self.zip.close()


def error_value(code, reference):
    """A cell that holds an error value (#N/A, #DIV/0!, ...): not a value
    at all, and not an empty cell either."""
    return Unknown("holds the error value %s, which is no value: correct the cell, or empty it for NULL, in a"
                   " spreadsheet program, then import the workbook again" % (code or "of an unknown kind"), reference)


def unescape(text):
    """Excel writes some characters as _xHHHH_."""
    if "_x" not in text:
        return text
    import re
    return re.sub(r"_x([0-9A-Fa-f]{4})_", lambda m: chr(int(m.group(1), 16)), text)


def cell_reference(position, row):
    letters = ""
    position += 1
    while position > 0:
        position, rest = divmod(position - 1, 26)
        letters = chr(65 + rest) + letters
    return "%s%d" % (letters, row)


def format_kind(code):
    """What a custom number format shows: None, "date", "time", "datetime",
    or "duration" (elapsed time: [h], [m] or [s])."""
    import re
    section = re.sub(r'"[^"]*"|\\.|_.|\*.', "", code.split(";")[0])
    if re.search(r"\[(h+|m+|s+)\]", section, re.IGNORECASE):
        return "duration"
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


def format_names_utc(code):
    """Whether a format shows the literal text UTC (as Pelvor's export
    writes the moments of TIMESTAMP columns, which it writes in UTC)."""
    import re
    return any(part.strip().upper() == "UTC" for part in re.findall(r'"([^"]*)"', code.split(";")[0]))


def rounded_micros(serial, digits):
    """The serial's day and the time of that day in microseconds, rounded
    to `digits` digits of a second. The day's fraction is taken apart from
    the day, where a double has the digits for it; halves round up, as
    the export rounds when it checks that a cell holds its value."""
    unit = 10 ** (6 - digits)
    days = math.floor(serial)
    exact = (serial - days) * 86400e6 / unit
    units = math.floor(exact)
    if exact - units >= 0.5:
        units += 1
    return days, units * unit


def moment_text(moment, digits):
    serial = moment.serial
    if moment.shown == "duration":
        days, micros = rounded_micros(abs(serial), digits)
        return duration_text((days * 86400000000 + micros) * (-1 if serial < 0 else 1))
    if serial < 0:
        raise ConverterError("Cell %s holds %r in a date format, which no date is" % (moment.reference, serial))
    if moment.date1904:
        base = datetime.datetime(1904, 1, 1)
    elif serial < 60:
        base = datetime.datetime(1899, 12, 31)  # before the 1900 leap day that never was
    else:
        base = datetime.datetime(1899, 12, 30)
    days, micros = rounded_micros(serial, digits)
    value = base + datetime.timedelta(days=days, microseconds=micros)
    if moment.shown == "time" and serial < 1 and value.date() == base.date():
        value = value.time()
    elif moment.shown == "date" and value.time() == datetime.time(0):
        return value.strftime("%Y-%m-%d")
    text = cell_value(value)
    return text + "+00:00" if moment.utc and isinstance(value, datetime.datetime) else text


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

        def convert(cell, reference):
            if cell.ctype in (xlrd.XL_CELL_EMPTY, xlrd.XL_CELL_BLANK):
                return None
            if cell.ctype == xlrd.XL_CELL_DATE:
                whole = cell.value == int(cell.value)
                return Moment(cell.value, "date" if whole else "datetime", mode == 1, False, reference)
            if cell.ctype == xlrd.XL_CELL_BOOLEAN:
                return bool(cell.value)
            if cell.ctype == xlrd.XL_CELL_NUMBER and cell.value == int(cell.value) and abs(cell.value) < SAFE_INTEGER:
                return int(cell.value)
            if cell.ctype == xlrd.XL_CELL_ERROR:
                return error_value(xlrd.error_text_from_code.get(cell.value), reference)
            return cell.value

        def generate():
            for index in range(sheet.nrows):
                yield tuple(convert(cell, cell_reference(column, index + 1))
                            for column, cell in enumerate(sheet.row(index)))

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


def rows_as_batches(path, sheet, columns, digits):
    book = open_book(path)
    try:
        names, rows, count, state = read_rows(book, sheet)
        positions = []
        for column in columns:
            if column not in names:
                raise ConverterError("The sheet has no column %s" % column)
            positions.append(names.index(column))
        kept = list(zip(positions, digits))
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
                batch.append([cell_value(row[p], d) if p < len(row) else None for p, d in kept])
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
        elif len(argv) in (5, 6) and argv[2] == "--sql":
            columns = json.loads(argv[4])
            if not isinstance(columns, list) or not all(isinstance(c, str) for c in columns):
                raise ConverterError("The column list is not a JSON array of names")
            rows_as_batches(argv[0], argv[1], columns, column_digits(argv[5] if len(argv) == 6 else None,
                                                                    len(columns)))
        else:
            raise ConverterError("Usage: excel_to_json.py --list-sheets FILE | --headers FILE SHEET"
                                 " | FILE SHEET --sql TABLE COLUMNS [DIGITS]")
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
