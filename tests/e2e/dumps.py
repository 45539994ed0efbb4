"""Gzip dumps for the tests: a small real one and one large enough to cancel mid-load."""
import gzip
import os

MYSQL_TEST = "/usr/share/mysql/mysql-test/include"

# Rows of the world sample, as its data file holds them.
WORLD_ROWS = {"City": 4079, "Country": 239, "CountryLanguage": 984}


def world_dump(folder):
    """The world sample (schema, then data) as one gzip file."""
    path = os.path.join(folder, "world.sql.gz")
    with gzip.open(path, "wb") as out:
        for name in ("world_schema.inc", "world.inc"):
            with open(os.path.join(MYSQL_TEST, name), "rb") as f:
                out.write(f.read())
    return path


def filler_dump(folder, rows, per_statement=2000):
    """One table of `rows` rows in multi-row INSERTs (about 220 bytes of SQL a row)."""
    path = os.path.join(folder, "filler.sql.gz")
    pad = "x" * 200
    with gzip.open(path, "wb", compresslevel=1) as out:
        out.write(b"CREATE TABLE filler (id INT PRIMARY KEY, pad VARCHAR(250) NOT NULL);\n")
        for start in range(0, rows, per_statement):
            values = ",".join(f"({i},'{pad}')" for i in range(start, min(rows, start + per_statement)))
            out.write(f"INSERT INTO filler VALUES {values};\n".encode())
    return path
