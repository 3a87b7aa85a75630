# The page's icons, drawn from the screen's own font: a character of the
# VGA's 9 by 16 text font in light red on the screen's black, a square PNG
# of each size asked for, each of the font's dots a square of a whole number
# of pixels, so that they stay sharp.
#
# Usage: python3 icons.py FONT.ttf OUTPUT_FOLDER SIZE...
# writes OUTPUT_FOLDER/icon-SIZE.png for each size.
import struct
import sys
import zlib

from fontTools.pens.pointInsidePen import PointInsidePen
from fontTools.ttLib import TTFont

# Code page 437's 0Eh, two beamed notes: the siren, in its colours.
CHARACTER = '\u266b'
LIGHT_RED = (0xff, 0x55, 0x55)
BLACK = (0x00, 0x00, 0x00)
# A 9 by 16 cell of dots, each a hundredth of the font's 1600 units of em
# high.
CELL_COLUMNS = 9
CELL_ROWS = 16
# What a launcher may keep of an icon it crops to its own shape: a circle
# of this fraction of the icon across, centred.
SAFE_ZONE = 0.8


# The character's dots, row by row from the top: whether each dot's centre
# is inside the glyph's outline.
def dots(font, character):
    glyphs = font.getGlyphSet()
    glyph = glyphs[font.getBestCmap()[ord(character)]]
    dot = glyph.width / CELL_COLUMNS
    top = font['hhea'].ascent

    def inside(column, row):
        pen = PointInsidePen(glyphs, ((column + 0.5) * dot, top - (row + 0.5) * dot))
        glyph.draw(pen)
        return pen.getResult()

    return [[inside(column, row) for column in range(CELL_COLUMNS)] for row in range(CELL_ROWS)]


# The rows and columns that hold ink, trimmed of the cell's blank margins.
def inked(cell):
    rows = [row for row in cell if any(row)]
    columns = [i for i in range(CELL_COLUMNS) if any(row[i] for row in rows)]
    return [row[columns[0]:columns[-1] + 1] for row in rows]


# The ink centred on a square of size pixels, each dot as large as lets the
# whole ink stay within the safe zone.
def picture(ink, size):
    height, width = len(ink), len(ink[0])
    scale = int(SAFE_ZONE * size / (width**2 + height**2)**0.5)
    left = (size - width * scale) // 2
    top = (size - height * scale) // 2

    def pixel(x, y):
        column, row = (x - left) // scale, (y - top) // scale
        on = 0 <= row < height and 0 <= column < width and ink[row][column]
        return LIGHT_RED if on else BLACK

    return [bytes(b for x in range(size) for b in pixel(x, y)) for y in range(size)]


def png(rows):
    def chunk(kind, data):
        body = kind + data
        return struct.pack('>I', len(data)) + body + struct.pack('>I', zlib.crc32(body))

    size = len(rows)
    header = struct.pack('>IIBBBBB', size, size, 8, 2, 0, 0, 0)  # 8-bit RGB
    pixels = zlib.compress(b''.join(b'\0' + row for row in rows), 9)
    return (b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', header) + chunk(b'IDAT', pixels) +
            chunk(b'IEND', b''))


def main(font_path, folder, *sizes):
    ink = inked(dots(TTFont(font_path), CHARACTER))
    for size in map(int, sizes):
        with open(f'{folder}/icon-{size}.png', 'wb') as out:
            out.write(png(picture(ink, size)))


if __name__ == '__main__':
    main(*sys.argv[1:])
