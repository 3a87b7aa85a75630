// The PC's text screen as DOM text: 25 rows of 80 cells, each cell a span
// whose classes give its attribute's colours (f0-f15 the foreground, b0-b7
// the background, k the blink bit), and the cursor, an underline drawn over
// the cell it stands on. Writing wraps and scrolls as the BIOS's teletype
// output does.

export const COLUMNS = 80;
export const ROWS = 25;
// Light grey on black: the screen as the PC leaves it before the program.
export const GREY_ON_BLACK = 0x07;

// The PC's text blink: the characters shown, then hidden, each about 0.27 s
// (16 frames of 60 Hz). The cursor blinks twice as fast, by a CSS animation
// of its own (index.html) that the compositor runs.
const BLINK_MS = 1000 * 16 / 60;

export class Screen {
    constructor(element) {
        this.element = element;
        this.rows = [];
        for (let row = 0; row < ROWS; ++row) {
            this.rows.push(this.#blankRow(GREY_ON_BLACK));
        }
        element.replaceChildren(...this.rows);
        this.cursor = document.createElement('div');
        this.cursor.id = 'cursor';
        element.append(this.cursor);
        this.row = 0;
        this.column = 0;
        this.#moveCursor();
        this.#blink();
    }

    clear(attribute) {
        for (const row of this.rows) {
            for (const cell of row.children) {
                this.#setCell(cell, ' ', attribute);
            }
        }
        this.row = 0;
        this.column = 0;
        this.#moveCursor();
    }

    putText(text, attribute) {
        for (const character of text) {
            this.#setCell(this.rows[this.row].children[this.column], character, attribute);
            if (++this.column === COLUMNS) {
                this.#nextLine(attribute);
            }
        }
        this.#moveCursor();
    }

    newLine(attribute) {
        this.#nextLine(attribute);
        this.#moveCursor();
    }

    // What the screen shows, one line of text a row.
    text() { return this.rows.map((row) => row.textContent).join('\n'); }

    #nextLine(attribute) {
        this.column = 0;
        if (this.row + 1 < ROWS) {
            ++this.row;
            return;
        }
        this.rows.shift().remove();
        const blank = this.#blankRow(attribute);
        this.rows.push(blank);
        this.cursor.before(blank);
    }

    #blankRow(attribute) {
        const row = document.createElement('div');
        for (let column = 0; column < COLUMNS; ++column) {
            const cell = document.createElement('span');
            this.#setCell(cell, ' ', attribute);
            row.append(cell);
        }
        return row;
    }

    #setCell(cell, character, attribute) {
        cell.textContent = character;
        cell.className =
            `f${attribute & 0x0f} b${(attribute >> 4) & 0x07}` + (attribute & 0x80 ? ' k' : '');
    }

    // The cursor takes the foreground colour of the cell it is on.
    #moveCursor() {
        const cell = this.rows[this.row].children[this.column];
        this.cursor.style.setProperty('--row', this.row);
        this.cursor.style.setProperty('--column', this.column);
        this.cursor.className = cell.className.split(' ')[0];
    }

    // The display's own timer: it keeps no time for the program. A toggle of
    // one class restyles only the blinking cells.
    #blink() { setInterval(() => this.element.classList.toggle('blink-off'), BLINK_MS); }
}
