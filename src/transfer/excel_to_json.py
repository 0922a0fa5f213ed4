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
n + 1; empty rows at the end are left out. Rows are read one at a time (openpyxl in read-only mode; .xls
through xlrd), so memory stays flat whatever the sheet's size.

Cells: numbers as JSON numbers (integers beyond 2^53 as strings, so that
no digit is lost; NaN and infinities as null), dates as "YYYY-MM-DD",
date-times as "YYYY-MM-DD HH:MM:SS[.ffffff]", times as "HH:MM:SS[.ffffff]",
booleans as true/false, empty cells as null, everything else as text.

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
    def __init__(self, path):
        import openpyxl
        self.book = openpyxl.load_workbook(path, read_only=True, data_only=True)

    def sheet_names(self):
        return list(self.book.sheetnames)

    def rows(self, name):
        sheet = self.book[name]

        def value(cell):
            # A workbook keeps dates as date-times; a date format without a
            # time part marks a date.
            moment = cell.value
            if isinstance(moment, datetime.datetime) and moment.time() == datetime.time(0):
                pattern = (cell.number_format or "").lower()
                if not any(mark in pattern for mark in ("h", "s", "am/pm")):
                    return moment.date()
            return moment

        def generate():
            for row in sheet.iter_rows():
                yield tuple(value(cell) for cell in row)

        return generate(), sheet.max_row

    def close(self):
        self.book.close()


class XlsBook:
    def __init__(self, path):
        import xlrd
        self.xlrd = xlrd
        self.book = xlrd.open_workbook(path, on_demand=True)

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
                moment = xlrd.xldate.xldate_as_datetime(cell.value, mode)
                if moment.time() == datetime.time(0) and cell.value == int(cell.value):
                    return moment.date()
                return moment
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
